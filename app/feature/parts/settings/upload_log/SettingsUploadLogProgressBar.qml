import QtQuick
import Velmora.App

// A rounded bar 5 high filled to `fraction` and, 8 to its right, the
// percentage ("settingsUploadLogPercent") or, for a complete bar, a check
// mark `checkSize` wide.
Item {
    id: bar

    property real fraction: 0
    property bool complete: false
    property string percentText
    property real checkSize: 16

    readonly property real tailWidth: complete ? checkSize : Math.max(percent.implicitWidth, percentWidth.width)

    implicitHeight: Math.max(5, checkSize, percent.implicitHeight)

    Rectangle {
        id: track
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, bar.width - 8 - bar.tailWidth)
        height: 5
        radius: 2.5
        color: "#FF243654"

        Rectangle {
            width: track.width * Math.max(0, Math.min(1, bar.complete ? 1 : bar.fraction))
            height: parent.height
            radius: parent.radius
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: "#FF6BB3FF" }
                GradientStop { position: 1; color: "#FF44F6FF" }
            }
        }
    }

    TextMetrics {
        id: percentWidth
        font: percent.font
        text: "100%"
    }
    Text {
        id: percent
        objectName: "settingsUploadLogPercent"
        visible: !bar.complete
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: bar.percentText
        color: "#FFE5E7EB"
        font.family: "PingFang SC"
        font.pixelSize: 13
    }
    IconTickCircleVectorGraphic {
        objectName: "settingsUploadLogCheck"
        visible: bar.complete
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: bar.checkSize
        height: bar.checkSize
        color: "#FF44F6FF"
    }
}
