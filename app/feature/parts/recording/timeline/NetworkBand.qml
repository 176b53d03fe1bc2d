import QtQuick

// A network band in its own width: the disconnected stretches as hatched
// overlays over the full height, and above them a thin strip of quality
// boxes along the bottom. `overlays` and `segments` come positioned from
// RecordingTimelineMarks.
Item {
    id: band
    property var overlays: []
    property var segments: []

    Repeater {
        model: band.overlays
        DisconnectOverlay {
            required property var modelData
            x: modelData.x
            width: modelData.width
            height: band.height
        }
    }
    Item {
        id: strip
        x: 0
        width: band.width
        height: 5
        y: band.height - 1 - height
        Rectangle {
            // The boxes clipped to the strip's rounded shape.
            anchors.fill: parent
            radius: 3
            color: "transparent"
            clip: true
            Repeater {
                model: band.segments
                Rectangle {
                    required property var modelData
                    required property int index
                    x: modelData.x
                    width: modelData.width
                    height: strip.height
                    color: modelData.color
                    Rectangle {
                        visible: index > 0
                        width: 1
                        height: parent.height
                        color: "#CC0F172A"
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: "#52FFFFFF"
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 3
            color: "transparent"
            border.width: 1
            border.color: "#CC0F172A"
        }
    }
}
