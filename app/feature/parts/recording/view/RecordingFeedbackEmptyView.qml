import QtQuick
import Velmora.I18n
import Velmora.App

// The card of a training order without playable recordings.
RecordingViewportFrame {
    id: empty
    objectName: "recordingEmpty"
    property string bizId

    RecordingStatusCard {
        anchors.fill: parent
        title: I18n.t.recording.feedback.emptyTitle
        message: I18n.t.recording.feedback.emptyMessage({ bizId: empty.bizId })
    }
}
