import QtQuick
import Velmora.App

// The running session's invisible timer layer (EndOfTrainingWatcher): the
// learner's start toast and the dialogs near and past the session's end.
// It draws nothing.
Item {
    id: root
    objectName: "classroomOngoingTimerView"
    required property ClassroomScope scope
    width: 0
    height: 0

    EndOfTrainingWatcher {
        objectName: "endOfTrainingWatcher"
        scope: root.scope
    }
}
