import QtQuick
import QtQuick.Controls.Material
import Velmora.I18n
import Velmora.App

// The card of a failed load: its text (or the stock one) and Reload.
RecordingViewportFrame {
    id: failure
    objectName: "recordingFailure"
    property QtObject holder
    signal reload()

    RecordingStatusCard {
        anchors.fill: parent
        title: I18n.t.recording.feedback.failureTitle
        message: failure.holder && failure.holder.errorMessage.length > 0 ? failure.holder.errorMessage
                                                                          : I18n.t.recording.feedback.failureMessage
        action: Component {
            Button {
                objectName: "recordingReload"
                highlighted: true
                Material.accent: "#FF4CC793"
                text: I18n.t.recording.feedback.reload
                onClicked: failure.reload()
            }
        }
    }
}
