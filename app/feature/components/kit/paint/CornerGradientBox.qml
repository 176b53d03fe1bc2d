import QtQuick
import Velmora.App

// A box with a green glow spilling out of its top-left corner and a blue one
// out of its bottom-right, a background colour, two gradient borders and a
// faint plain border around its content. Sized by its content (the first
// child), which is at most maximumWidth wide and as wide as the box.
// The box's backdrop blur is drawn as its tint: the background colour.
// Pointer-blind apart from the content.
Item {
    id: root
    property real maximumWidth: Infinity
    property real borderRadius: 16
    property color backgroundColor: "transparent"
    property real borderWidth: 1.6
    default property alias content: host.data
    readonly property Item contentItem: host.children.length > 0 ? host.children[0] : null

    implicitWidth: Math.min(maximumWidth, contentItem ? contentItem.implicitWidth : 0)
    implicitHeight: contentItem ? contentItem.height : 0

    onContentItemChanged: {
        if (contentItem)
            contentItem.width = Qt.binding(() => host.width)
    }

    CornerGlow {
        x: -root.width * 0.4
        y: -root.height * 0.4
        width: root.width * 1.8
        height: root.height * 1.8
    }
    DecoratedBox {
        anchors.fill: parent
        from: ({
            color: root.backgroundColor,
            borderRadius: root.borderRadius,
            border: { width: root.borderWidth,
                      gradient: { colors: ["#FF80FC89", "#002483F9"], stops: [0, 0.2], rotation: 45 } }
        })
    }
    DecoratedBox {
        anchors.fill: parent
        from: ({
            borderRadius: root.borderRadius,
            border: { width: root.borderWidth,
                      gradient: { colors: ["#0080FC89", "#FF2483F9"], stops: [0.8, 1.0], rotation: 45 } }
        })
    }
    DecoratedBox {
        anchors.fill: parent
        from: ({ borderRadius: root.borderRadius, border: { width: root.borderWidth, color: "#33FEFFF9" } })
    }
    Item {
        id: host
        width: Math.min(root.width, root.maximumWidth)
        height: root.height
    }
}
