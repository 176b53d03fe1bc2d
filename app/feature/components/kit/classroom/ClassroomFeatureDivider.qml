import QtQuick

// A 1-px vertical line over the available height with a soft blue glow
// around it (a wider, fainter line under it).
Item {
    implicitWidth: 1

    Rectangle {
        // The glow: blur 4.753 drawn as a band fading out on both sides.
        anchors.horizontalCenter: parent.horizontalCenter
        width: 1 + 2 * 4.753
        height: parent.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Qt.rgba(26 / 255, 140 / 255, 255 / 255, 0) }
            GradientStop { position: 0.5; color: Qt.rgba(26 / 255, 140 / 255, 255 / 255, 0.38) }
            GradientStop { position: 1.0; color: Qt.rgba(26 / 255, 140 / 255, 255 / 255, 0) }
        }
    }
    Rectangle {
        width: 1
        height: parent.height
        radius: 0.679
        color: Qt.rgba(29 / 255, 108 / 255, 200 / 255, 0.48)
    }
}
