import QtQuick
import Velmora.App

// A quiet button: its text in a 44-px box with a plain 1-px border. Leaving
// the button ends both the hover and a press; a press that moves past the
// drag threshold is not a tap.
Item {
    id: button

    property string text
    property alias font: box.font

    readonly property bool hovered: hover.hovered
    readonly property bool pressed: tap.pressed && hover.hovered

    signal tapped()

    implicitWidth: box.implicitWidth
    implicitHeight: box.implicitHeight

    BorderButtonLook {
        id: box
        objectName: "borderButtonBox"
        anchors.fill: parent
        text: button.text
        look: button.pressed ? "pressed" : button.hovered ? "hovered" : "idle"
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
