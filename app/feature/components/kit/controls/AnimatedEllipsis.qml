import QtQuick
import Velmora.App

// Dots that count up and start again: ".", "..", "...", "." — one more every
// `step` ms while `animate` is set, on the window's clock (frozen virtual
// time freezes them). Starts from `initialCount` (kept between `minimum` and
// `maximum`) again whenever one of its settings changes.
Text {
    id: ellipsis

    property bool animate: true
    property string dot: "."
    property int minimum: 1
    property int maximum: 3
    property int step: 500
    property int initialCount: 1

    readonly property int maximumDots: Math.max(maximum, 0)
    readonly property int minimumDots: Math.min(Math.max(minimum, 0), maximumDots)
    property int count: 0

    text: dot.repeat(count)

    function reset() {
        count = Math.min(Math.max(initialCount, minimumDots), maximumDots)
        ticker.stop()
        if (animate && step > 0)
            ticker.restart()
    }

    onAnimateChanged: reset()
    onDotChanged: reset()
    onMinimumDotsChanged: reset()
    onMaximumDotsChanged: reset()
    onInitialCountChanged: reset()
    onStepChanged: reset()
    Component.onCompleted: reset()

    WindowAnimation {
        id: ticker
        duration: ellipsis.step
        onFinished: {
            ellipsis.count = ellipsis.count < ellipsis.maximumDots ? ellipsis.count + 1 : ellipsis.minimumDots
            ticker.restart()
        }
    }
}
