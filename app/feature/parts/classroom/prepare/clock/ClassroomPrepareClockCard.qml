import QtQuick

// The time used and the total time of a started training.
Item {
    // ms since the epoch, or undefined
    property var startTime
    property var endTime
    // the training's length in ms
    property real totalDuration: 0
}
