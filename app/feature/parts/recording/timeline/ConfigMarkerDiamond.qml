import QtQuick

// A configuration change: a small light diamond, centred in its item.
Item {
    implicitWidth: 8
    implicitHeight: 8
    Rectangle {
        anchors.centerIn: parent
        width: 5
        height: 5
        radius: 1
        rotation: 45
        color: "#F2E2E8F0"
        border.width: 1
        border.color: "#FF0F172A"
        antialiasing: true
    }
}
