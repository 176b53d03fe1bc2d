import QtQuick
import Velmora.App
import Velmora.I18n

// The main panel: the shared screen's player stack (fill) in a dark box with a
// faint border. `model` is the ready view's panel (a RecordingStackModel).
Item {
    id: panel
    required property QtObject model
    property string title
    property string message

    Rectangle {
        anchors.fill: parent
        color: "#FF0B0D12"
        border.width: 1
        border.color: "#1FFFFFFF"
    }
    RecordingPlayerStack {
        anchors.fill: parent
        anchors.margins: 1
        model: panel.model
        fit: "fill"
        placeholder: RecordingPlaceholder {
            title: panel.title
            message: panel.message
        }
        errorPlaceholder: RecordingPlaceholder {
            title: panel.title
            message: I18n.t.recording.resource.loadFailed
        }
    }
}
