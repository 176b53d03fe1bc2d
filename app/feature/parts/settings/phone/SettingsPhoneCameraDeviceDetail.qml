import QtQuick
import Velmora.App
import Velmora.I18n
import Velmora.Media

// The camera page, scrolling: the preview as wide as the page (1.6 : 1) on a
// dark box with the native camera view, "Preparing camera preview" over it
// while the camera is not running, and along its bottom edge a band
// darkening to 60 % black with the readiness hint; then, 22 below with side
// margins of 20, the device select.
Flickable {
    id: camera

    // SettingsPhoneDeviceData
    property var deviceData

    signal previewCreated(var viewId)
    signal previewDisposed(var viewId)
    signal selected(string id)

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width
    contentHeight: column.implicitHeight + 24

    Column {
        id: column
        width: camera.width
        spacing: 22

        Rectangle {
            objectName: "settingsCameraPreview"
            width: column.width
            height: width / 1.6
            color: "#FF05070B"
            clip: true

            TrtcVideoView {
                id: video
                objectName: "settingsCameraVideo"
                anchors.fill: parent
                onViewCreated: (viewId) => camera.previewCreated(viewId)
                // The id it reported (0: none): a page shown again may have
                // a newer view before this one is gone.
                onViewDisposed: camera.previewDisposed(video.viewId)
            }

            Text {
                objectName: "settingsCameraPreparing"
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 40)
                visible: !camera.deviceData.running
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: I18n.t.settings.device.cameraPreparing
                color: "#FFD1D5DB"
                font.pixelSize: 14
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Math.max(48, hint.implicitHeight + 24)
                gradient: Gradient {
                    GradientStop { position: 0; color: "#00000000" }
                    GradientStop { position: 1; color: "#99000000" }
                }

                Text {
                    id: hint
                    objectName: "settingsCameraReadyHint"
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 10
                    width: Math.max(0, parent.width - 40)
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t.settings.device.cameraReadyHintPhone
                    color: "#FFFFFFFF"
                    font.pixelSize: 12
                }
            }
        }

        SettingsPhoneDeviceSelect {
            x: 20
            width: column.width - 40
            type: "camera"
            deviceData: camera.deviceData
            onSelected: (id) => camera.selected(id)
        }
    }
}
