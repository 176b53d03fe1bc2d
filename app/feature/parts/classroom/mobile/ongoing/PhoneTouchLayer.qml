import QtQuick
import Velmora.App

// A touch layer of the phone layouts: it tells a tap, the start of a drag
// and the end of a drag (with its vertical velocity) of a pointer on it
// (PhoneTouchTracker). With `passThrough` it lets every touch through to the
// items below, which get it as if the layer were not there; without, it keeps
// the touches. It shows a click cursor under a mouse with `clickCursor`.
// Children lie above the layer and keep their own touches.
Item {
    id: layer

    property bool passThrough: false
    property bool clickCursor: false
    default property alias content: host.data

    signal tapped()
    signal dragStarted()
    signal dragEnded(real velocityY)

    PhoneTouchTracker {
        id: tracker
        onTapped: layer.tapped()
        onDragStarted: layer.dragStarted()
        onDragEnded: (velocityY) => layer.dragEnded(velocityY)
    }

    // Keeps the touches from the items below, unless they pass through.
    MouseArea {
        anchors.fill: parent
        enabled: !layer.passThrough
        cursorShape: layer.clickCursor ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    // Only watches: it takes no touch from anything.
    Item {
        anchors.fill: parent
        PointHandler {
            onActiveChanged: active ? tracker.press(point.position) : tracker.release(point.position)
            onPointChanged: if (active) tracker.move(point.position)
            onCanceled: tracker.cancel()
        }
    }
    Item {
        id: host
        anchors.fill: parent
    }
}
