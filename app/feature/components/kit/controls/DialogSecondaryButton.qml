import QtQuick
import Velmora.App

// A dialog's secondary action: its content (normally a centred Text) in a box
// with 8-px corners, filled like GradientButton for its state. A press that
// moves past the drag threshold, or off the button, is not a tap and ends the
// press at once; leaving ends the hover.
Item {
    id: button

    default property alias content: contentBox.data

    readonly property bool hovered: hover.hovered
    readonly property bool pressed: tap.pressed
    readonly property string look: pressed ? "pressed" : hovered ? "hovered" : "idle"

    signal tapped()

    implicitWidth: contentBox.width + 2 * 20
    implicitHeight: contentBox.height + 2 * 12

    GradientButtonLook {
        anchors.fill: parent
        radius: 8
        look: button.look
        borderKind: "secondary"
    }

    Item {
        id: contentBox
        anchors.centerIn: parent
        width: childrenRect.width
        height: childrenRect.height
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }

    TapHandler {
        id: tap
        gesturePolicy: TapHandler.DragThreshold
        onTapped: button.tapped()
    }
}
