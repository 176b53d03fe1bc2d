import QtQuick
import Velmora.I18n

// The card of a training order without playable recordings.
RecordingFeedbackCard {
    objectName: "recordingEmpty"
    property string bizId

    title: I18n.t.recording.feedback.emptyTitle
    message: I18n.t.recording.feedback.emptyMessage({ bizId: bizId })
}
