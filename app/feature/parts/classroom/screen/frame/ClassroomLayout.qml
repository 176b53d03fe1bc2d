import QtQuick
import Velmora.App

// The classroom frame around every step and around the error view, in the
// layout of the window's class: the phone frame (phone and phone landscape:
// the phone header with the settings button, over the step in `ongoing`) or
// the tablet frame (tablet and desktop: the header with the training clock,
// the network quality and Leave). Both share the frame's controller (clock
// and Leave).
//
// `body` is the item of the current layout where the step's view goes; the
// frame's own children go there too.
Item {
    id: frame
    objectName: "classroomLayout"

    required property ClassroomFrameScope scope
    property bool isOngoing: false
    property string userId: ""

    default property alias content: frameChildren.data
    readonly property Item body: layouts.item ? layouts.item.body : null

    ClassroomLayoutController {
        id: frameController
        scope: frame.scope
    }

    ResponsiveBuilder {
        id: layouts
        anchors.fill: parent
        phone: Component {
            ClassroomLayoutForPhone {
                controller: frameController
                scope: frame.scope
                userId: frame.userId
                isOngoing: frame.isOngoing
            }
        }
        tablet: Component {
            ClassroomLayoutForTablet {
                controller: frameController
            }
        }
    }

    // The frame's children, in the current layout's body.
    Item {
        id: frameChildren
        parent: frame.body ? frame.body : frame
        anchors.fill: parent
    }
}
