import QtQuick

// A radio option's circle (18): locked, a grey ring (thick, with a grey dot,
// when selected); selected, a ring in the switch's blue-to-green gradient
// around a darker disc with a light dot, glowing; otherwise a thin dark grey
// ring.
Item {
    id: indicator

    property bool selected: false
    property bool locked: false

    implicitWidth: 18
    implicitHeight: 18

    // The glow of the selected look.
    Rectangle {
        visible: indicator.selected && !indicator.locked
        anchors.centerIn: parent
        width: 26
        height: 26
        radius: 13
        color: "#264CC793"
    }
    Rectangle {
        visible: indicator.selected && !indicator.locked
        anchors.fill: parent
        radius: width / 2
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: "#FF6BB3FF" }
            GradientStop { position: 1; color: "#FFA4FFAE" }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 12
            height: 12
            radius: 6
            color: "#FF0F1F3B"
            Rectangle {
                anchors.centerIn: parent
                width: 6
                height: 6
                radius: 3
                color: "#FFF9FAFB"
            }
        }
    }
    // The rings of the other looks.
    Rectangle {
        visible: indicator.locked || !indicator.selected
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: indicator.locked && indicator.selected ? 4 : 1.5
        border.color: indicator.locked ? "#FF6B7280" : "#FF4B5563"
        Rectangle {
            visible: indicator.locked && indicator.selected
            anchors.centerIn: parent
            width: 4
            height: 4
            radius: 2
            color: "#FF6B7280"
        }
    }
}
