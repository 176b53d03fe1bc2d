import QtQuick
import Velmora.App

// The view of a step whose screen is not built yet: the classroom's
// background, nothing on it.
ClassroomBackground {
    objectName: "classroomStepPlaceholder"
    required property ClassroomScope scope
}
