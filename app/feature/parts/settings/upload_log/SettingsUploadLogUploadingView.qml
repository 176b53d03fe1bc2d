import QtQuick
import Velmora.App
import Velmora.I18n

// The view of a running upload ("settingsUploadLogUploading"), centred: the
// illustration, "Uploading logs", the progress with its percentage and an
// outlined Cancel ("settingsUploadLogCancel"). Tablet: content 260 wide in
// an area 360 high, Cancel 170 × 34; phone: content between 54 margins,
// Cancel 176 × 36.
Item {
    id: view
    objectName: "settingsUploadLogUploading"

    property bool phone: false
    property settingsUploadLogPanelData panelData

    signal cancelPressed()

    implicitHeight: phone ? column.implicitHeight + 64 : 360

    Column {
        id: column
        anchors.centerIn: parent
        width: view.phone ? Math.max(0, view.width - 108) : 260
        spacing: 16

        SettingsUploadLogDetailVectorGraphic {
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t.settings.uploadLog.uploading
            color: "#FFFFFFFF"
            font.family: "PingFang SC"
            font.pixelSize: 16
        }
        SettingsUploadLogProgressBar {
            width: column.width
            fraction: view.panelData.progress
            complete: false
            percentText: view.panelData.percentText
            checkSize: view.phone ? 18 : 16
        }
        Item { width: 1; height: 8 }
        BorderButton {
            objectName: "settingsUploadLogCancel"
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.phone ? 176 : 170
            height: view.phone ? 36 : 34
            text: I18n.t.common.cancel
            onTapped: view.cancelPressed()
        }
    }
}
