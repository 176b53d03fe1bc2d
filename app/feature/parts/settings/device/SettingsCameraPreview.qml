import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.App
import Velmora.I18n
import Velmora.Media

// The camera preview, centred in its row: at most 560 × 180 at 3.2 : 1,
// rounded by 8; the backdrop, the native camera view in a 16 : 9 box, the
// "preparing" text while the camera is not running, and the hint strip.
Item {
    id: preview

    property bool running: false

    signal viewCreated(var viewId)
    signal viewDisposed()

    readonly property size box: SettingsDeviceMetrics.previewSize(width)
    readonly property size video: SettingsDeviceMetrics.videoSize(box)

    implicitHeight: box.height

    Item {
        id: area
        objectName: "settingsCameraPreview"
        anchors.horizontalCenter: parent.horizontalCenter
        width: preview.box.width
        height: preview.box.height
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: area.width
                height: area.height
                radius: 8
            }
        }

        SettingsCameraPreviewBackdrop {
            anchors.fill: parent
        }

        Item {
            anchors.centerIn: parent
            width: preview.video.width
            height: preview.video.height
            clip: true

            TrtcVideoView {
                id: video
                objectName: "settingsCameraVideo"
                anchors.fill: parent
                onViewCreated: (viewId) => preview.viewCreated(viewId)
                onViewDisposed: preview.viewDisposed()
            }
        }

        Text {
            objectName: "settingsCameraPreparing"
            anchors.centerIn: parent
            width: Math.max(0, parent.width - 24)
            visible: !preview.running
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: I18n.t.settings.device.cameraPreparing
            color: "#FFD1D5DB"
            font.pixelSize: 14
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 32
            color: "#99000000"

            Text {
                objectName: "settingsCameraReadyHint"
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 24)
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: I18n.t.settings.device.cameraReadyHint
                color: "#FFFFFFFF"
                font.pixelSize: 12
            }
        }
    }
}
