import QtQuick
import QtQuick.Controls.Material
import Velmora.I18n
import Velmora.App

// The review's header bar: the title (its taps open the debug panel, see
// RecordingViewController), the training id and, once known, the room id
// (each copied on a tap) and Leave at the right.
Rectangle {
    id: header
    objectName: "recordingHeader"
    required property QtObject view
    readonly property QtObject holder: view ? view.state : null

    implicitHeight: 30
    height: 30
    color: "#FF202124"

    component CopyableId: Row {
        id: idRow
        property string label
        property string value
        spacing: 6
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        Label {
            text: idRow.label
            color: "#99FFFFFF"
            font.pixelSize: 12
            anchors.verticalCenter: parent.verticalCenter
        }
        TextEdit {
            objectName: idRow.objectName + "Value"
            text: idRow.value
            readOnly: true
            selectByMouse: true
            color: "#FFFFFFFF"
            selectionColor: "#FF4CC793"
            font.pixelSize: 12
            anchors.verticalCenter: parent.verticalCenter
            TapHandler { onTapped: header.view.copyId(idRow.value) }
        }
    }

    Row {
        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
        spacing: 16

        Label {
            objectName: "recordingTitle"
            text: I18n.t.recording.title
            color: "#FFFFFFFF"
            font.pixelSize: 12
            topPadding: 8
            bottomPadding: 8
            anchors.verticalCenter: parent.verticalCenter
            TapHandler { onTapped: header.view.tapTitle() }
        }
        CopyableId {
            objectName: "recordingTrainingId"
            label: I18n.t.recording.trainingId
            value: header.view ? header.view.bizId : ""
        }
        CopyableId {
            objectName: "recordingRoomId"
            visible: value.length > 0
            label: I18n.t.recording.roomId
            value: header.holder ? header.holder.roomId : ""
        }
    }

    Label {
        objectName: "recordingLeave"
        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        height: Math.max(30, implicitHeight)
        width: Math.max(30, implicitWidth)
        leftPadding: 6
        rightPadding: 6
        text: I18n.t.recording.leave
        color: "#FFC74C4C"
        font.pixelSize: 12
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        TapHandler { onTapped: header.view.leave() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
}
