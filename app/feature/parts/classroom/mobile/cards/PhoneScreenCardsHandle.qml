import QtQuick
import Velmora.App

// The 15.5 x 55 grey handle of the floating cards with a white chevron:
// the collapse button beside the card and the edge handle of the collapsed
// window. `roundLeft` rounds the left corners (else the right ones);
// `pointLeft` turns the chevron left.
Item {
    id: handle

    property bool roundLeft: false
    property bool pointLeft: false

    width: 15.5
    height: 55

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "#80333333"
        // The square side: a plain strip over the rounded corners.
        Rectangle {
            width: 4
            height: parent.height
            x: handle.roundLeft ? parent.width - width : 0
            color: parent.color
        }
    }
    IconChevronRightVectorGraphic {
        anchors.centerIn: parent
        width: 18
        height: 18
        color: "white"
        rotation: handle.pointLeft ? 180 : 0
    }
}
