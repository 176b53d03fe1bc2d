import QtQuick
import Velmora.App

// A camera picture fitted into this box: the child (the video view) centred
// at the target size on black, or filling the box when no size can be told.
Rectangle {
    id: letterbox
    objectName: "videoLetterbox"

    // The picture's size (a size), or undefined while not known.
    property var videoSize
    property size estimatedSize: Qt.size(480, 300)
    property bool align: true
    default property alias content: holder.data

    color: fit.fills ? "transparent" : "black"

    VideoLetterboxTarget {
        id: fit
        box: Qt.size(letterbox.width, letterbox.height)
        videoSize: letterbox.videoSize
        estimatedSize: letterbox.estimatedSize
        align: letterbox.align
    }

    Item {
        id: holder
        objectName: "videoLetterboxContent"
        anchors.centerIn: parent
        width: fit.target.width
        height: fit.target.height
    }
}
