import QtQuick
import Velmora.App

// The classroom's background (painted once per size, see
// classroom_background.h) with the child content above it.
Item {
    id: root
    default property alias content: host.data

    ClassroomBackgroundCanvas {
        anchors.fill: parent
    }
    Item {
        id: host
        anchors.fill: parent
    }
}
