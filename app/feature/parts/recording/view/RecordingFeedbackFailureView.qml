import QtQuick
import QtQuick.Controls.Material
import Velmora.I18n

// The card of a failed load: its text (or the stock one) and Reload.
RecordingFeedbackCard {
    id: failure
    objectName: "recordingFailure"
    property QtObject holder
    signal reload()

    title: I18n.t.recording.feedback.failureTitle
    message: holder && holder.errorMessage.length > 0 ? holder.errorMessage : I18n.t.recording.feedback.failureMessage

    Button {
        objectName: "recordingReload"
        anchors.horizontalCenter: parent.horizontalCenter
        highlighted: true
        Material.accent: "#FF4CC793"
        text: I18n.t.recording.feedback.reload
        onClicked: failure.reload()
    }
}
