import QtQuick
import Velmora.App

// An animated asset (the generated *GifView types): plays at once and loops
// forever; its size comes from the layout. Its frames follow the window's
// clock (WindowAnimation), so frozen time shows a still picture. A missing
// file shows nothing and logs a warning.
AnimatedImage {
    id: view
    required property string asset
    // The table's animations are drawn at 60 ms a frame.
    property int frameDuration: 60

    source: KitAssets.url(asset)
    playing: false
    smooth: true
    mipmap: true
    currentFrame: frameCount > 1 ? Math.min(frameCount - 1, Math.floor(clock.progress * frameCount)) : 0

    readonly property bool animates: status === AnimatedImage.Ready && frameCount > 1 && frameDuration > 0
    onAnimatesChanged: animates ? clock.restart() : clock.stop()
    onStatusChanged: if (status === AnimatedImage.Error) KitAssets.reportMissing(asset)

    WindowAnimation {
        id: clock
        duration: view.frameCount * view.frameDuration
        loops: -1
    }
}
