import QtQuick
import Velmora.App
import Velmora.I18n

// The timeline's legend: `entries` as recordingTimelineLegendModel gives
// them (the drawn qualities in their order, then background, then
// configuration changes).
Row {
    id: legend
    property var entries: []
    spacing: 8

    Repeater {
        model: legend.entries
        Row {
            required property var modelData
            spacing: 4
            Item {
                width: 12
                height: 7
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    visible: modelData.kind !== "config" && modelData.quality !== "down"
                    anchors.centerIn: parent
                    width: 12
                    height: 5
                    radius: 2
                    color: modelData.kind === "background" ? "#EBA78BFA" : (modelData.color || "transparent")
                }
                DisconnectOverlay {
                    visible: modelData.kind === "quality" && modelData.quality === "down"
                    anchors.centerIn: parent
                    width: 12
                    height: 5
                }
                ConfigMarkerDiamond {
                    visible: modelData.kind === "config"
                    anchors.centerIn: parent
                }
            }
            Text {
                objectName: "timelineLegendLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.kind === "quality" ? I18n.tr("trtc.networkQuality." + modelData.quality)
                    : modelData.kind === "background" ? I18n.t.recording.timeline.appPresence.legend
                    : I18n.t.recording.configChanges.title
                color: "#FF94A3B8"
                font.pixelSize: 9
            }
        }
    }
}
