import QtQuick
import Velmora.App

// The phone's bottom toolbar, upright. The body: the dark navy fill under an
// arc-shaped top edge (apex at 0 while the controls are visible, flattened
// to -16 while hidden), the upward arc line (at top 0, or 28 while hidden)
// and the role's toggles spread with equal space around them (margins top 8
// and bottom 4, or 50 and 0 while hidden), all moving over 180 ms with an
// ease-out cubic curve. A tap on the body outside its buttons, or a fast
// upward swipe on it, shows the controls. The arrow handle lies in front,
// its top 4 above the body. Hidden, the whole slides down by a fraction of
// its height over 300 ms: a quarter stays for the roles that share their
// screen, the others' toolbar leaves the screen.
Item {
    id: toolbar
    objectName: "phoneToolbar"

    required property ClassroomScope scope

    readonly property bool shown: controller.controlsVisible

    implicitHeight: body.height

    PhoneToolbarController {
        id: controller
        objectName: "phoneToolbarController"
        scope: toolbar.scope
    }

    ToolbarTween {
        id: arcOffset
        target: toolbar.shown ? 0 : -16
    }
    ToolbarTween {
        id: lineTop
        target: toolbar.shown ? 0 : 28
    }
    ToolbarTween {
        id: topMargin
        target: toolbar.shown ? 8 : 50
    }
    ToolbarTween {
        id: bottomMargin
        target: toolbar.shown ? 4 : 0
    }
    ToolbarTween {
        id: slide
        target: toolbar.shown ? 0 : controller.hiddenSlide
        duration: 300
    }

    transform: Translate {
        y: slide.value * toolbar.height
    }

    PhoneTouchLayer {
        id: body
        objectName: "phoneToolbarBody"
        width: toolbar.width
        height: topMargin.value + buttons.height + bottomMargin.value
        clickCursor: true
        onTapped: controller.showControls()
        onDragEnded: (velocityY) => controller.swipeEnded(velocityY)

        ClassroomArcBackground {
            objectName: "phoneToolbarBackground"
            anchors.fill: parent
            offset: arcOffset.value
            color: "#FF0A1A3C"
        }
        ClassroomArcBorder {
            objectName: "phoneToolbarArcLine"
            y: lineTop.value
            width: parent.width
            height: 16
            isUpward: true
        }
        PhoneToolbarButtons {
            id: buttons
            readonly property real gap: count > 0 ? Math.max(0, (body.width - count * 70) / count) : 0
            y: topMargin.value
            leftPadding: gap / 2
            spacing: gap
            controller: controller
        }
    }

    PhoneToolbarArrow {
        x: (toolbar.width - width) / 2
        y: -4
        height: 31
        controller: controller
    }
}
