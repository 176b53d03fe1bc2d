import QtQuick
import Velmora.App

// A number that moves to `target` over `duration` ms with `easing` on the
// window's clock (WindowAnimation), from wherever it is when the target
// changes; the first target is taken at once.
QtObject {
    id: tween

    property real target: 0
    property int duration: 180
    property int easing: Easing.OutCubic

    readonly property real value: from + (to - from) * clock.value
    readonly property bool running: clock.running

    property real from: 0
    property real to: 0
    property bool ready: false
    readonly property WindowAnimation clock: WindowAnimation {
        duration: tween.duration
        easing: tween.easing
    }

    Component.onCompleted: {
        from = to = target
        ready = true
    }
    onTargetChanged: {
        if (!ready)
            return
        const now = value
        from = now
        to = target
        clock.restart()
    }
}
