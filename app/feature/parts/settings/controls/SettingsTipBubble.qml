import QtQuick
import Velmora.App

// A tip's bubble, 286 wide: the text on a dark rounded box with a faint
// light shadow, and the arrow hanging 8 below the box at `arrowLeft`.
Item {
    id: bubble
    objectName: "settingsTipBubble"

    property string text
    property real arrowLeft: 9
    // The box without the arrow below it.
    readonly property real boxHeight: box.height

    width: 286
    implicitHeight: box.height + arrow.height

    Rectangle {
        // The faint light shadow.
        anchors.fill: box
        anchors.margins: -1
        radius: box.radius + 1
        color: "#1FFFFFFF"
    }
    Rectangle {
        id: box
        width: parent.width
        height: label.implicitHeight + 24
        radius: 8
        color: "#F21B2B47"
        Text {
            id: label
            x: 12
            y: 12
            width: parent.width - 24
            text: bubble.text
            wrapMode: Text.Wrap
            color: "#FFE5E7EB"
            font.pixelSize: 13
            lineHeight: 1.3
        }
    }
    SettingsTipArrow {
        id: arrow
        x: bubble.arrowLeft
        y: box.height
    }
}
