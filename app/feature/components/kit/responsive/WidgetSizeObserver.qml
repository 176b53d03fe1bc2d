import QtQuick

// Reports a view's size on the mobile builds; in the desktop client it
// observes nothing and only passes its child through, filling itself, with
// the child's implicit size.
Item {
    id: observer

    // Never on in the desktop client.
    readonly property bool observing: false
    default property Item child: null

    implicitWidth: child ? child.implicitWidth : 0
    implicitHeight: child ? child.implicitHeight : 0

    onChildChanged: {
        if (!child)
            return
        child.parent = observer
        child.anchors.fill = observer
    }
}
