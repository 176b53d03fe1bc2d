import QtQuick
import Velmora.App

// The phone's bottom toolbar, sideways. The body: a 30-high transparent
// margin above the dark navy fill under a fixed arc-shaped top edge, the
// role's toggles in a centred row 16 apart (at least 4 above the bottom) and
// the upward arc line along the top. Hidden, the body slides down by 0.9 of
// its height over 300 ms (ease-out cubic). The arrow handle sits at the
// bottom centre behind the body and brings the controls back.
Item {
    id: toolbar
    objectName: "phoneLandscapeToolbar"

    required property ClassroomScope scope

    readonly property bool shown: controller.controlsVisible

    implicitHeight: body.height

    PhoneToolbarController {
        id: controller
        objectName: "phoneToolbarController"
        scope: toolbar.scope
    }

    ToolbarTween {
        id: slide
        target: toolbar.shown ? 0 : 0.9
        duration: 300
    }

    PhoneToolbarArrow {
        x: (toolbar.width - width) / 2
        y: toolbar.height - height
        height: 44
        controller: controller
    }

    Item {
        id: body
        objectName: "phoneToolbarBody"
        width: toolbar.width
        height: 30 + stack.height
        transform: Translate {
            y: slide.value * body.height
        }

        Item {
            id: stack
            y: 30
            width: body.width
            height: buttons.height + 4

            // The toolbar keeps the touches on it from the layers below.
            MouseArea {
                anchors.fill: parent
            }
            ClassroomArcBackground {
                objectName: "phoneToolbarBackground"
                anchors.fill: parent
                offset: 0
                color: "#FF0A1A3C"
            }
            PhoneToolbarButtons {
                id: buttons
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 16
                controller: controller
            }
            ClassroomArcBorder {
                objectName: "phoneToolbarArcLine"
                width: parent.width
                height: 16
                isUpward: true
            }
        }
    }
}
