import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.App

// A tall frame (width : height = 400 : 773) around the review's views while it
// is not ready: a white box with a 12-wide border holding the child, clipped
// to radius 20, under three rims (faint white, blue growing opaque toward the
// bottom, green fading toward the bottom). The child is the frame's only
// content item.
Item {
    id: frame
    default property alias content: holder.data

    readonly property real ratio: 400 / 773
    readonly property real frameWidth: Math.min(width, height * ratio)
    readonly property real frameHeight: frameWidth / ratio

    Item {
        id: box
        objectName: "recordingViewportFrame"
        anchors.centerIn: parent
        width: frame.frameWidth
        height: frame.frameHeight

        Rectangle {
            anchors.fill: parent
            radius: 32
            color: "#FFFFFFFF"
        }
        Item {
            id: holder
            anchors.fill: parent
            anchors.margins: 12
            layer.enabled: true
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: holder.width
                    height: holder.height
                    radius: 20
                }
            }
            onChildrenChanged: {
                for (let i = 0; i < children.length; ++i) children[i].anchors.fill = holder
            }
        }
        DecoratedBox {
            anchors.fill: parent
            from: ({ borderRadius: 32, border: { width: 12, color: "#1AFFFFFF" } })
        }
        DecoratedBox {
            anchors.fill: parent
            from: ({ borderRadius: 32,
                     border: { width: 12, gradient: { colors: ["#003C7BFF", "#FF3C7BFF"], begin: [0, -1], end: [0, 1] } } })
        }
        DecoratedBox {
            anchors.fill: parent
            from: ({ borderRadius: 32,
                     border: { width: 12, gradient: { colors: ["#FF4CE0A0", "#004CE0A0"], begin: [0, -1], end: [0, 1] } } })
        }
    }
}
