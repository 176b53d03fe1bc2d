import QtQuick
import Velmora.App

// An animated asset (the generated *GifView types): plays at once and loops
// forever; its size comes from the layout. Its frames follow the window's
// clock (WindowAnimation), so frozen time shows a still picture. A missing
// file shows nothing and logs a warning.
//
// With `autoPlay` false it shows its first frame until replay(); with `loop`
// false it plays once and stays on its last frame. replay() plays it again
// from its first frame.
AnimatedImage {
    id: view
    required property string asset
    // The table's animations are drawn at 60 ms a frame.
    property int frameDuration: 60
    property bool autoPlay: true
    property bool loop: true
    readonly property bool running: clock.running

    function replay() {
        if (animates)
            clock.restart()
    }

    source: KitAssets.url(asset)
    playing: false
    smooth: true
    mipmap: true
    currentFrame: frameCount > 1 ? Math.min(frameCount - 1, Math.floor(clock.progress * frameCount)) : 0

    readonly property bool animates: status === AnimatedImage.Ready && frameCount > 1 && frameDuration > 0
    onAnimatesChanged: animates && autoPlay ? clock.restart() : clock.stop()
    onStatusChanged: if (status === AnimatedImage.Error) KitAssets.reportMissing(asset)

    WindowAnimation {
        id: clock
        duration: view.frameCount * view.frameDuration
        loops: view.loop ? -1 : 1
    }
}
