import QtQuick

// The opaque light background of the sentinel's screens. It takes every
// click, hover and wheel turn, so nothing reaches the web view below.
Rectangle {
    color: "#F2F3F5"

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        onWheel: function (wheel) { wheel.accepted = true }
    }
}
