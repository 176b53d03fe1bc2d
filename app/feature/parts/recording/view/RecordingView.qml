import QtQuick
import Velmora.App

// The review's screen: the frame for the holder of `view`
// (RecordingViewController), and the arrow keys. Left and Right (without
// modifiers, repeating while held) jump 5 s back and on in every status; the
// screen takes the keyboard focus when it is shown, so they work without a
// click first.
FocusScope {
    id: recordingView
    objectName: "recordingView"
    required property QtObject view

    focus: true
    Component.onCompleted: forceActiveFocus()

    Shortcut {
        objectName: "recordingJumpBack"
        sequence: "Left"
        autoRepeat: true
        enabled: recordingView.visible
        onActivated: recordingView.view.jumpBy(-5000)
    }
    Shortcut {
        objectName: "recordingJumpOn"
        sequence: "Right"
        autoRepeat: true
        enabled: recordingView.visible
        onActivated: recordingView.view.jumpBy(5000)
    }

    RecordingScaffold {
        id: scaffold
        anchors.fill: parent
        view: recordingView.view
        controlsBar: Component {
            RecordingControlsView {
                controls: recordingView.view.controls
                timelineShown: scaffold.timelineShown
                onToggleTimeline: scaffold.timelineShown = !scaffold.timelineShown
            }
        }
        timelinePanel: Component {
            RecordingTimelinePanel { timeline: recordingView.view.timeline }
        }
    }
}
