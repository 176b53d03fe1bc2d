import QtQuick
import Velmora.App

// The toasts of the window, stacked at the top centre above everything else
// of the page that holds this overlay as its last child:
//     Item { ...the page or the navigator...; ToastOverlay {} }
// The window's toaster draws into the overlay completed last. Qt Quick draws
// web views and video into the same scene as every other item, so lying on
// top here is all it takes to be seen above them; each toast takes the
// pointer events over its own area, and the rest of the overlay lets them
// through.
Item {
    id: overlay
    objectName: "toastOverlay"
    anchors.fill: parent
    z: 1000000

    // host.stack: the toaster's entry while this overlay draws it, else null.
    ToastOverlayHost { id: host }

    Item {
        id: area
        // Desktop windows have no unsafe edges: the insets alone place the stack.
        anchors.fill: parent
        anchors.leftMargin: host.stack ? host.stack.insetLeft : 0
        anchors.topMargin: host.stack ? host.stack.insetTop : 0
        anchors.rightMargin: host.stack ? host.stack.insetRight : 0
        anchors.bottomMargin: host.stack ? host.stack.insetBottom : 0

        Column {
            width: parent.width

            Repeater {
                model: host.stack

                // One toast, keyed by its id: the opening and closing animation
                // around its look.
                delegate: Item {
                    id: slot
                    required property double toastId
                    required property string message
                    required property string type
                    required property bool closable
                    required property bool hiding

                    objectName: "toast-" + toastId
                    // The animation's linear time: 0 closed, 1 open. Its three
                    // effects follow it through their own curves.
                    property real progress: 0
                    readonly property real faded: host.easeInOut(progress)
                    readonly property real sized: host.easeInOut(progress)
                    readonly property real slid: host.easeOutCubic(progress)

                    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                    width: look.width
                    // The toast and the gap below it grow from the top centre.
                    height: (look.height + (host.stack ? host.stack.gap : 0)) * sized
                    clip: progress < 1
                    opacity: faded

                    AppToastView {
                        id: look
                        // Slides down from 40 % of its height above its place.
                        y: -0.4 * height * (1 - slot.slid)
                        type: slot.type
                        message: slot.message
                        closable: slot.closable
                        messageFont: host.messageFont(slot.type !== "info")
                        maxWidth: Math.min(500, area.width)
                        onCloseClicked: host.close(slot.toastId)
                    }

                    NumberAnimation {
                        id: motion
                        target: slot
                        property: "progress"
                        easing.type: Easing.Linear
                    }
                    // From where it stands, at the full animation's pace.
                    function play(to) {
                        motion.stop();
                        motion.from = progress;
                        motion.to = to;
                        motion.duration = Math.round((host.stack ? host.stack.animationMs : 0)
                                                     * Math.abs(to - progress));
                        motion.start();
                    }
                    onHidingChanged: if (hiding) play(0)
                    Component.onCompleted: if (!hiding) play(1)
                }
            }
        }
    }
}
