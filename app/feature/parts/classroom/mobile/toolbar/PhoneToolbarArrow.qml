import QtQuick
import Velmora.App

// The handle of a collapsed phone toolbar: nothing while the controls are
// visible; while they are hidden the arrow picture in a 44-wide box that
// shows them again on a tap or a fast upward swipe. Between the two it fades
// and slides in from its own height below over 300 ms (ease-out cubic in,
// ease-in cubic out); the first state shows without motion.
Item {
    id: handle

    required property PhoneToolbarController controller

    readonly property bool shown: !controller.controlsVisible
    property bool switched: false
    // 0: gone, 1: in place.
    readonly property real amount: switched ? motion.value : (shown ? 1 : 0)

    implicitWidth: 44
    visible: amount > 0

    onShownChanged: {
        switched = true
        motion.reversed = !shown
        motion.easing = shown ? Easing.OutCubic : Easing.InCubic
        motion.restart()
    }

    WindowAnimation {
        id: motion
        objectName: "phoneToolbarArrowMotion"
        duration: 300
    }

    PhoneTouchLayer {
        objectName: "phoneToolbarArrow"
        width: handle.width
        height: handle.height
        y: (1 - handle.amount) * height
        opacity: handle.amount
        enabled: handle.shown
        clickCursor: true
        onTapped: handle.controller.showControls()
        onDragEnded: (velocityY) => handle.controller.swipeEnded(velocityY)

        ClassroomToolbarArrowPhoneVectorGraphic {
            anchors.fill: parent
        }
    }
}
