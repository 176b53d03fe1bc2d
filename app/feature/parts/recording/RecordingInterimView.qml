import QtQuick
import QtQuick.Controls.Material

// The interim screen of a recording review: the holder's status and counts,
// and its failure text when it has one. `view` is the screen's controller
// (RecordingInterimViewController).
Item {
    id: recordingView
    required property QtObject view
    readonly property QtObject holder: view ? view.state : null

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 640)
        spacing: 12

        Repeater {
            model: recordingView.holder ? [
                { key: "recordingStatus", name: "status", value: recordingView.holder.status },
                { key: "recordingTotalClipCount", name: "totalClipCount", value: recordingView.holder.totalClipCount },
                { key: "recordingReadyClipCount", name: "readyClipCount", value: recordingView.holder.readyClipCount }
            ] : []
            delegate: Label {
                required property var modelData
                objectName: modelData.key
                width: parent ? parent.width : 0
                horizontalAlignment: Text.AlignHCenter
                text: modelData.name + ": " + modelData.value
                color: "#d9ffffff"
                font.pixelSize: 15
            }
        }
        Label {
            objectName: "recordingErrorMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text.length > 0
            text: recordingView.holder ? recordingView.holder.errorMessage : ""
            color: "#b3ffffff"
            font.pixelSize: 16
        }
    }
}
