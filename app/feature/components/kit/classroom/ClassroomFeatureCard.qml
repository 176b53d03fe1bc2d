import QtQuick
import Velmora.App

// The feature card: a dark blue box with a faint inner glow, a gradient
// border fading out towards the bottom, and its content (sized by it) inside
// a 1-px transparent border.
Item {
    id: card
    objectName: "featureCard"
    default property alias content: holder.data
    readonly property Item contentItem: holder.children.length > 0 ? holder.children[0] : null

    implicitWidth: (contentItem ? contentItem.implicitWidth : 0) + 2
    implicitHeight: (contentItem ? contentItem.implicitHeight : 0) + 2

    DecoratedBox {
        anchors.fill: parent
        from: ({ color: "#FF04163A", borderRadius: 16,
                 shadows: [{ color: Qt.rgba(60 / 255, 92 / 255, 254 / 255, 0.15), blur: 20, spread: 0, inset: true }] })
    }
    DecoratedBox {
        anchors.fill: parent
        opacity: 0.6
        from: ({ borderRadius: 16,
                 border: { width: 1, gradient: { colors: ["#FF236FD9", "#007EB0F6"], stops: [0, 0.55],
                                                  begin: [0, -1], end: [0, 1] } } })
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: 1
        onChildrenChanged: if (card.contentItem) card.contentItem.anchors.fill = holder
    }
}
