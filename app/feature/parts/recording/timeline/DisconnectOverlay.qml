import QtQuick

// Where a participant was disconnected: a red-bordered box with a translucent
// red fill, hatched with diagonal stripes.
Item {
    id: overlay

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1
        radius: 5
        color: "#33EF4444"
        clip: true
        Repeater {
            // Stripes 45° apart every 6 px, clipped by the fill.
            model: Math.ceil((overlay.width + overlay.height) / 6) + 1
            Rectangle {
                required property int index
                x: index * 6 - overlay.height
                y: -overlay.height
                width: 1.5
                height: overlay.height * 3
                rotation: 45
                color: "#59EF4444"
            }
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
