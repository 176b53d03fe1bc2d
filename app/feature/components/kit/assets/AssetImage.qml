import QtQuick
import Velmora.App

// A bitmap asset (the generated *Image types): the picture of its file; the
// screen that uses it sets its size and fill mode. The files are drawn at
// twice their laid-out size, so they stay sharp on high-density screens. A
// missing file shows nothing and logs a warning.
Image {
    id: image
    required property string asset
    source: KitAssets.url(asset)
    smooth: true
    mipmap: true
    onStatusChanged: if (status === Image.Error) KitAssets.reportMissing(asset)
}
