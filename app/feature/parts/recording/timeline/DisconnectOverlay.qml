import QtQuick
import Velmora.App

// Where a participant was disconnected: a red-bordered box with a translucent
// red fill, hatched with the disconnect stripes.
Item {
    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: 5
        color: "#33EF4444"
        clip: true
        DisconnectStripePainter {
            anchors.fill: parent
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: 1
        border.color: "#E6EF4444"
    }
}
