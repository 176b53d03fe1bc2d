import QtQuick
import Velmora.App
import Velmora.I18n

// The view after a successful upload ("settingsUploadLogSuccess"), centred:
// the illustration, "Upload Successful", the complete progress with its
// check mark, the log id as plain text ("settingsUploadLogId", "" when there
// is none) and "Copy Log ID" ("settingsUploadLogCopy"). Tablet: content 300
// wide in an area 360 high, the button 285 wide; phone: content between 48
// margins, the button full width up to 344.5, 54 high, fully rounded. No way
// leads back to the form.
Item {
    id: view
    objectName: "settingsUploadLogSuccess"

    property bool phone: false
    property settingsUploadLogPanelData panelData

    signal copyPressed()

    implicitHeight: phone ? column.implicitHeight + 64 : 360

    Column {
        id: column
        anchors.centerIn: parent
        width: view.phone ? Math.max(0, view.width - 96) : 300
        spacing: 16

        SettingsUploadLogDetailVectorGraphic {
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            text: I18n.t.settings.uploadLog.success
            color: "#FFFFFFFF"
            font.family: "PingFang SC"
            font.pixelSize: 16
        }
        SettingsUploadLogProgressBar {
            width: column.width
            fraction: 1
            complete: true
            checkSize: view.phone ? 18 : 16
        }
        Text {
            objectName: "settingsUploadLogId"
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            text: view.panelData.uploadedLogName
            color: "#FFE5E7EB"
            font.family: "PingFang SC"
            font.pixelSize: 14
        }
        Item { width: 1; height: 8 }
        SettingsUploadLogActionButton {
            objectName: "settingsUploadLogCopy"
            anchors.horizontalCenter: parent.horizontalCenter
            width: view.phone ? Math.min(344.5, column.width) : 285
            buttonHeight: view.phone ? 54 : 40
            radius: view.phone ? 27 : 8
            text: I18n.t.settings.uploadLog.copyLogId
            onTapped: view.copyPressed()
        }
    }
}
