import QtQuick
import QtMultimedia
import Velmora.App

// The pictures of one player (an entry of a RecordingStackModel): "fill"
// stretches them over the area, any other fit covers the area with them at
// their aspect ratio, centred over the background; the area clips them.
Item {
    id: player
    required property QtObject entry
    property string fit: "fill"
    property color background: "#FF0B0D12"

    // Read again whenever the player reports another picture size.
    readonly property rect videoRect: entry && entry.naturalSize !== undefined ? entry.videoRect(fit, width, height)
                                                                               : Qt.rect(0, 0, width, height)
    clip: true

    Rectangle {
        anchors.fill: parent
        color: player.background
        visible: player.fit !== "fill"
    }
    VideoOutput {
        id: output
        x: player.videoRect.x
        y: player.videoRect.y
        width: player.videoRect.width
        height: player.videoRect.height
        fillMode: VideoOutput.Stretch
    }
    Component.onCompleted: if (entry && entry.surface) entry.surface.attach(output.videoSink)
    Component.onDestruction: if (entry && entry.surface) entry.surface.detach(output.videoSink)
}
