import QtQuick
import Velmora.App

// Three signal bars coloured by the network quality: "good" green, "unstable"
// amber, "bad" red; "down" grey bars with a red cross, "unknown" grey bars
// under a white question mark. A change of colour or bar height glides over
// 300 ms on the window's clock.
Item {
    id: indicator

    // "good", "unstable", "bad", "down" or "unknown" (any other text).
    property string quality: "unknown"
    property real barHeight: 10.908
    property real padding: 4
    property color goodColor: "#FF00B386"
    property color unstableColor: "#FFFFBA01"
    property color badColor: "#FFFF4957"
    property color downColor: "#FF4B4B4B"
    property color unknownColor: "#FF4B4B4B"
    property color iconColor: "#FFFFFFFF"

    readonly property string shownQuality:
        ["good", "unstable", "bad", "down"].indexOf(quality) >= 0 ? quality : "unknown"
    readonly property color targetColor: ({
        good: goodColor, unstable: unstableColor, bad: badColor, down: downColor, unknown: unknownColor
    })[shownQuality]
    readonly property real barWidth: 2.4
    readonly property real barGap: 2.4

    // Where the glide started and where it goes; it starts from what is
    // shown, so a change during a glide does not jump.
    property color fromColor
    property color toColor
    property real fromHeight
    property real toHeight
    readonly property color barColor: Qt.rgba(
        fromColor.r + (toColor.r - fromColor.r) * glide.value,
        fromColor.g + (toColor.g - fromColor.g) * glide.value,
        fromColor.b + (toColor.b - fromColor.b) * glide.value,
        fromColor.a + (toColor.a - fromColor.a) * glide.value)
    readonly property real shownHeight: fromHeight + (toHeight - fromHeight) * glide.value

    implicitWidth: 3 * barWidth + 2 * barGap + 2 * padding
    implicitHeight: barHeight + 2 * padding

    function glideTo() {
        fromColor = barColor
        fromHeight = shownHeight
        toColor = targetColor
        toHeight = barHeight
        glide.restart()
    }
    onTargetColorChanged: glideTo()
    onBarHeightChanged: glideTo()
    Component.onCompleted: {
        fromColor = toColor = targetColor
        fromHeight = toHeight = barHeight
    }

    WindowAnimation {
        id: glide
        duration: 300
        easing: Easing.InOutQuad
    }

    Item {
        id: bars
        x: indicator.padding
        y: indicator.padding
        width: 3 * indicator.barWidth + 2 * indicator.barGap
        height: indicator.barHeight

        Repeater {
            model: [0.416, 0.75, 1]
            Rectangle {
                objectName: "networkQualityBar" + index
                x: index * (indicator.barWidth + indicator.barGap)
                width: indicator.barWidth
                height: modelData * indicator.shownHeight
                anchors.bottom: parent.bottom
                color: indicator.barColor
            }
        }

        // The red cross of "down": two bars in a square of 2h/3 that sits
        // h/3 from the right and bottom edges.
        Item {
            id: cross
            objectName: "networkQualityCross"
            visible: indicator.shownQuality === "down"
            readonly property real side: 2 * indicator.barHeight / 3
            width: side
            height: side
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: indicator.barHeight / 3
            anchors.bottomMargin: indicator.barHeight / 3
            Repeater {
                model: [45, -45]
                Rectangle {
                    width: 2 * indicator.barHeight / 9
                    height: cross.side
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    color: "#FFFF4957"
                    rotation: modelData
                    antialiasing: true
                }
            }
        }
    }

    Text {
        objectName: "networkQualityQuestionMark"
        visible: indicator.shownQuality === "unknown"
        anchors.centerIn: parent
        text: "?"
        color: indicator.iconColor
        font.pixelSize: Math.max(1, indicator.barHeight / 1.2)
        font.weight: Font.Bold
    }
}
