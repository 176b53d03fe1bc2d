import QtQuick
import Velmora.App

// A dark translucent scrim with a radial vignette over what lies below, and
// the hosted content above it. ClassroomMemberLeftScrim is the same view.
Item {
    id: root
    default property alias content: host.data

    BackgroundScrimCanvas {
        anchors.fill: parent
    }
    Item {
        id: host
        anchors.fill: parent
    }
}
