import QtQuick
import Velmora.App

// A slowly drifting star field with its content on top. The pointer over the
// field (over the content too) shifts the stars the other way; the field
// only watches the pointer and takes nothing from the views under or over it.
Item {
    id: background

    property alias parallaxFactor: field.parallaxFactor
    // Seconds for the smallest stars to drift one 2000-px tile.
    property alias basePeriod: field.basePeriod
    property alias starColor: field.starColor
    // Seconds to glide back once the pointer has left.
    property alias returnDuration: field.returnDuration
    property alias seed: field.seed
    readonly property alias parallax: field.parallax
    default property alias content: contentBox.data

    StarField {
        id: field
        objectName: "starField"
        anchors.fill: parent
    }

    Item {
        id: contentBox
        anchors.fill: parent
    }

    HoverHandler {
        id: pointer
        onHoveredChanged: hovered ? field.pointerEntered(point.position) : field.pointerExited()
        onPointChanged: if (hovered) field.pointerMoved(point.position)
    }
}
