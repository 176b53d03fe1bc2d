import QtQuick
import Velmora.App

// A touch layer of the phone layouts: it tells a tap, the start of a drag
// and the end of a drag (with its vertical velocity) of a pointer on it
// (PhoneTouchTracker). With `passThrough` it lets every touch through to the
// items below, which get it as if the layer were not there; without, it keeps
// the touches. It shows a click cursor under a mouse with `clickCursor`.
MouseArea {
    id: layer

    property bool passThrough: false
    property bool clickCursor: false

    signal tapped()
    signal dragStarted()
    signal dragEnded(real velocityY)

    acceptedButtons: passThrough ? Qt.NoButton : Qt.AllButtons
    cursorShape: clickCursor ? Qt.PointingHandCursor : Qt.ArrowCursor

    PhoneTouchTracker {
        id: tracker
        onTapped: layer.tapped()
        onDragStarted: layer.dragStarted()
        onDragEnded: (velocityY) => layer.dragEnded(velocityY)
    }

    // It only watches: it never takes a touch from the items below.
    PointHandler {
        onActiveChanged: active ? tracker.press(point.position) : tracker.release(point.position)
        onPointChanged: if (active) tracker.move(point.position)
        onCanceled: tracker.cancel()
    }
}
