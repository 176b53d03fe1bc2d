import QtQuick
import Velmora.App

// The kit's main call to action: a gradient-filled box with a gradient border
// around its content (usually a Text). It acts only with an action
// (`hasAction`) and while not `disabled`; otherwise it shows the disabled look
// and the basic cursor, and neither hovers nor taps.
//
// A press that moves past the drag threshold, or off the button, is not a tap:
// it ends the press at once.
Item {
    id: button

    property bool disabled: false
    property bool hasAction: true
    property real radius: 8
    // The button's height; -1 sizes it by its content.
    property real buttonHeight: -1
    default property alias content: contentBox.data

    readonly property bool active: hasAction && !disabled
    readonly property bool hovered: active && hover.hovered
    readonly property bool pressed: active && tap.pressed
    // "disabled", "pressed", "hovered" or "idle", in that precedence.
    readonly property string look: !active ? "disabled" : pressed ? "pressed" : hovered ? "hovered" : "idle"

    signal tapped()

    implicitWidth: Math.max(contentBox.childrenRect.width, 0) + 2 * 6
    implicitHeight: buttonHeight >= 0 ? buttonHeight : contentBox.childrenRect.height + 2 * 12

    GradientButtonLook {
        anchors.fill: parent
        radius: button.radius
        look: button.look
    }

    Item {
        id: contentBox
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }

    HoverHandler {
        id: hover
        cursorShape: button.active ? Qt.PointingHandCursor : Qt.ArrowCursor
    }

    TapHandler {
        id: tap
        enabled: button.active
        gesturePolicy: TapHandler.DragThreshold
        onTapped: button.tapped()
    }
}
