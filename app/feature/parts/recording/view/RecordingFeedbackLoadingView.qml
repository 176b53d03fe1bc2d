import QtQuick
import Velmora.I18n
import Velmora.App

// The loading card: what is being prepared, and a green spinning ring.
RecordingViewportFrame {
    id: loading
    objectName: "recordingLoading"
    property QtObject holder
    readonly property int count: holder ? holder.totalClipCount : 0

    RecordingStatusCard {
        anchors.fill: parent
        title: I18n.t.recording.feedback.loadingTitle
        message: loading.count < 1 ? I18n.t.recording.feedback.loadingResources
                                   : I18n.t.recording.feedback.loadingClipCount({ count: loading.count })
        action: Component {
            Spinner {
                size: 36
                strokeWidth: 3
                color: "#FF4CC793"
            }
        }
    }
}
