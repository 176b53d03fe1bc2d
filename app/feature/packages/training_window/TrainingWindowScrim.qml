import QtQuick

// A dimmed layer over the whole window that takes every pointer event, so
// nothing under it (the web view included) can be reached; its card sits in
// the centre.
Rectangle {
    id: scrim
    default property alias card: centre.data
    // A tap on the scrim outside the card.
    signal outsideTapped
    color: "#99000000"
    z: 10

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
        onClicked: scrim.outsideTapped()
    }

    Item {
        id: centre
        anchors.centerIn: parent
        width: Math.min(520, scrim.width - 40)
        height: width * 499 / 613
    }
}
