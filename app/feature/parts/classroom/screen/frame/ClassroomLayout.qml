import QtQuick
import Velmora.App

// The classroom frame around every step and around the error view: the
// header (training clock, network quality, Leave) above the step's view.
// The desktop client shows the tablet layout; the phone frame, which would
// also take isOngoing and userId (for its settings button), is not part of
// it.
//
// `body` is the item below the header, where the step's view goes; the
// frame's own children go there too.
Item {
    id: frame
    objectName: "classroomLayout"

    required property ClassroomFrameScope scope
    property bool isOngoing: false
    property string userId: ""

    default property alias content: tablet.content
    readonly property Item body: tablet.body

    ClassroomLayoutController {
        id: controller
        scope: frame.scope
    }

    ClassroomLayoutForTablet {
        id: tablet
        anchors.fill: parent
        controller: controller
    }
}
