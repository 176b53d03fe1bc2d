import QtQuick
import Velmora.App

// The level bar of a device page: the speaker icon (22, accent), 6 of space,
// then ten equal segments 5 high and 5 apart, the first `lit` of them in the
// accent colour.
Item {
    id: bar

    // 0..1
    property real level: 0
    // Lit segments of ten: ceil(level × 10), worked out in C++.
    property int lit: 0

    implicitHeight: 22

    SettingsAudioPlayVectorGraphic {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        width: 22
        height: 22
        color: SettingsDeviceMetrics.accent
    }

    Row {
        id: segments
        anchors.left: icon.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 5

        Repeater {
            model: 10
            Rectangle {
                required property int index
                width: Math.max(0, (segments.width - segments.spacing * 9) / 10)
                height: 5
                radius: 2.5
                color: index < bar.lit ? SettingsDeviceMetrics.accent : "#FF2E3B52"
            }
        }
    }
}
