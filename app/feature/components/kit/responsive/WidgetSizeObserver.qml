import QtQuick
import QtQuick.Window

// Passes its child through, filling itself, with the child's implicit size,
// and tells sizeCallback(logical, physical) its size once laid out and after
// every change of it: first in logical pixels, then in the screen's physical
// pixels. A resize that moves both sides reports once, when the layout has
// settled. The flag stays off in the desktop client and changes nothing.
Item {
    id: observer

    // Never on in the desktop client.
    readonly property bool observing: false
    // function(size logical, size physical), or null.
    property var sizeCallback: null
    default property Item child: null

    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child ? child.implicitHeight : 0

    onChildChanged: {
        if (!child)
            return
        child.parent = observer
        child.anchors.fill = observer
    }

    function report() {
        if (typeof sizeCallback !== "function")
            return
        const ratio = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        sizeCallback(Qt.size(width, height), Qt.size(width * ratio, height * ratio))
    }
    onWidthChanged: Qt.callLater(report)
    onHeightChanged: Qt.callLater(report)
    Component.onCompleted: Qt.callLater(report)
}
