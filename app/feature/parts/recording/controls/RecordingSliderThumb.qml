import QtQuick
import Velmora.App

// The seek slider's thumb: a white circle (radius 9) with a soft shadow that
// holds a small dark spinning ring while a seek runs; the ring fades in and
// out over 180 ms on the window's clock. Pointer-blind.
Item {
    id: thumb
    property real radius: 9
    property bool seeking: false

    width: radius * 2
    height: radius * 2

    onSeekingChanged: {
        fade.reversed = !seeking
        fade.restart()
    }

    WindowAnimation {
        id: fade
        duration: 180
        reversed: true
    }
    DecoratedBox {
        anchors.centerIn: parent
        width: parent.width + 12
        height: parent.height + 12
        from: ({ shape: "circle", color: "#00000000",
                 shadows: [{ color: "#59000000", blur: 6, spread: -3 }] })
    }
    Rectangle {
        anchors.fill: parent
        radius: thumb.radius
        color: "#FFFFFFFF"
    }
    Spinner {
        objectName: "recordingSliderSpinner"
        anchors.centerIn: parent
        size: 12
        strokeWidth: 2
        color: "#FF1C1F26"
        opacity: fade.running || thumb.seeking ? fade.value : 0
        visible: opacity > 0
    }
}
