import QtQuick

// A quiet text action below the failure screen's main button.
Item {
    id: button

    property string label
    property bool hovered: false
    property bool pressed: false
    signal triggered()

    implicitWidth: caption.implicitWidth + 32
    implicitHeight: Math.max(40, caption.implicitHeight)

    Text {
        id: caption
        objectName: "sentinelTextCaption"
        anchors.centerIn: parent
        text: button.label
        color: button.hovered || button.pressed ? "#4E5969" : "#86909C"
        font.pixelSize: 14
        font.weight: Font.Medium
        font.underline: button.hovered
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onEntered: button.hovered = true
        onExited: {
            if (button.hovered || button.pressed) {
                button.hovered = false
                button.pressed = false
            }
        }
        onPressed: button.pressed = true
        onReleased: button.pressed = false
        onCanceled: button.pressed = false
        onClicked: button.triggered()
    }
}
