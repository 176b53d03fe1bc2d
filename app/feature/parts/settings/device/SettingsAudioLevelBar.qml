import QtQuick
import Velmora.App
import Velmora.I18n

// The level meter: "Output Level", the speaker icon and ten equal segments
// over the rest of the row, the first `lit` of them in the accent colour.
Item {
    id: bar

    // 0..1
    property real level: 0
    // Lit segments of ten: ceil(level × 10), worked out in C++.
    property int lit: 0

    implicitHeight: 20

    Row {
        id: lead
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t.settings.device.outputLevel
            color: SettingsDeviceMetrics.explanation
            font.pixelSize: 12
        }

        SettingsAudioPlayVectorGraphic {
            anchors.verticalCenter: parent.verticalCenter
            color: SettingsDeviceMetrics.accent
            width: 18
            height: 18
        }
    }

    Row {
        id: segments
        anchors.left: lead.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Repeater {
            model: SettingsDeviceMetrics.segments

            Rectangle {
                required property int index
                width: Math.max(0, (segments.width - segments.spacing * (SettingsDeviceMetrics.segments - 1))
                                / SettingsDeviceMetrics.segments)
                height: 8
                radius: 2
                color: index < bar.lit ? SettingsDeviceMetrics.accent : SettingsDeviceMetrics.segmentOff
            }
        }
    }
}
