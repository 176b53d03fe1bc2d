import QtQuick

// A quiet button: its text in a 44-px box with a plain 1-px border. Leaving
// the button ends both the hover and a press; a press that moves past the
// drag threshold is not a tap.
Item {
    id: button

    property string text
    property alias font: label.font

    readonly property bool hovered: hover.hovered
    readonly property bool pressed: tap.pressed && hover.hovered

    signal tapped()

    implicitWidth: label.implicitWidth + 2 * 6
    implicitHeight: 44

    Rectangle {
        objectName: "borderButtonBox"
        anchors.fill: parent
        radius: 8
        border.width: 1
        border.color: button.pressed ? "#FFB5D2F5" : button.hovered ? "#FF9DB7D9" : "#FF4B5563"
        color: button.pressed ? "#263F5D80" : button.hovered ? "#142F435F" : "transparent"
    }

    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, Math.max(0, button.width - 2 * 6))
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: button.text
        color: button.pressed || button.hovered ? "#FFFFFFFF" : "#FFD1D5DB"
        font.pixelSize: 14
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
