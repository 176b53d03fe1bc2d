import QtQuick
import Velmora.App

// An animated asset (the generated *GifView types): plays at once and loops
// forever; its size comes from the layout. A missing file shows nothing and
// logs a warning.
AnimatedImage {
    required property string asset
    source: KitAssets.url(asset)
    playing: true
    smooth: true
    mipmap: true
    onStatusChanged: if (status === AnimatedImage.Error) KitAssets.reportMissing(asset)
}
