import QtQuick
import Velmora.App

// The coach's training window kept in step with the running session
// (TrainingWindowSetupController): opened and moved to the pane rectangle the
// frame computed, given the session's flags and audio player, its events
// turned into the session's operations. It draws nothing.
Item {
    id: root
    objectName: "trainingWindowSetupView"
    required property ClassroomScope scope
    // The frame's layout counter as decimal text.
    property string layoutRevision
    // The training window's rectangle in the main window; undefined until laid out.
    property var paneRect
    width: 0
    height: 0

    TrainingWindowSetupController {
        objectName: "trainingWindowSetupController"
        scope: root.scope
        layoutRevision: root.layoutRevision
        paneRect: root.paneRect
    }
}
