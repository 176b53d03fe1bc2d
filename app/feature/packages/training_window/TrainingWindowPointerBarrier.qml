import QtQuick

// Takes every pointer event over its area (presses, wheel, hover), so that
// nothing below it can be reached.
MouseArea {
    hoverEnabled: true
    acceptedButtons: Qt.AllButtons
    preventStealing: true
    onWheel: wheel => wheel.accepted = true
}
