import QtQuick
import Qt5Compat.GraphicalEffects

// The failure screen's main action: a dark rounded button that lightens
// under the pointer and darkens while pressed.
Item {
    id: button

    property string label
    property bool hovered: false
    property bool pressed: false
    signal triggered()

    implicitWidth: caption.implicitWidth + 48
    implicitHeight: 46

    DropShadow {
        anchors.fill: face
        source: face
        verticalOffset: 4
        radius: 12
        samples: 25
        color: Qt.rgba(0, 0, 0, 0.10)
    }

    Rectangle {
        id: face
        objectName: "sentinelPrimaryFace"
        anchors.fill: parent
        radius: 12
        color: button.pressed ? "#161B22" : button.hovered ? "#3E4A5C" : "#2B3340"
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutCubic } }

        Text {
            id: caption
            anchors.centerIn: parent
            text: button.label
            color: "#FFFFFF"
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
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
