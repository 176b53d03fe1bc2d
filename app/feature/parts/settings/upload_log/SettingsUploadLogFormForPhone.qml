import QtQuick
import Velmora.App
import Velmora.I18n

// The phone form ("settingsUploadLogForm"), a scrolling column: the
// illustration, the explanation, "Log Time" over the ranges, the one line
// "Time Range: start - end", "Issue Summary" over the box, then "Upload
// Logs" (full width up to 344.5, 54 high, fully rounded).
Flickable {
    id: form
    objectName: "settingsUploadLogForm"

    property settingsUploadLogPanelData panelData
    property var timeRanges: []

    signal timeRangeChosen(real seconds)
    signal descriptionEdited(string text)
    signal uploadPressed()

    implicitHeight: column.implicitHeight + 48
    contentHeight: column.implicitHeight + 48
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Column {
        id: column
        x: 16
        y: 24
        width: form.width - 32
        spacing: 12

        SettingsUploadLogDetailVectorGraphic {
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Text {
            width: column.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.t.settings.uploadLog.description
            color: "#FF9CA3AF"
            font.family: "PingFang SC"
            font.pixelSize: 13
            lineHeight: 1.3
        }
        Item { width: 1; height: 4 }
        Text {
            text: I18n.t.settings.uploadLog.timeLabel
            color: "#FFE5E7EB"
            font.family: "PingFang SC"
            font.pixelSize: 15
        }
        SettingsUploadLogTimeRangeSwitch {
            width: column.width
            phone: true
            timeRanges: form.timeRanges
            onChosen: (seconds) => form.timeRangeChosen(seconds)
        }
        Text {
            objectName: "settingsUploadLogRangeText"
            width: column.width
            wrapMode: Text.Wrap
            text: I18n.t.settings.uploadLog.timeRangePhone({ start: form.panelData.rangeStartText,
                                                             end: form.panelData.rangeEndText })
            color: "#FF9CA3AF"
            font.family: "PingFang SC"
            font.pixelSize: 13
        }
        Item { width: 1; height: 4 }
        Text {
            text: I18n.t.settings.uploadLog.problemDescription
            color: "#FFE5E7EB"
            font.family: "PingFang SC"
            font.pixelSize: 15
        }
        SettingsUploadLogDescriptionBox {
            width: column.width
            phone: true
            description: form.panelData.description
            descriptionLength: form.panelData.descriptionLength
            onEdited: (text) => form.descriptionEdited(text)
        }
        Item { width: 1; height: 12 }
        SettingsUploadLogActionButton {
            objectName: "settingsUploadLogUpload"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(344.5, column.width)
            buttonHeight: 54
            radius: 27
            text: I18n.t.settings.uploadLog.title
            onTapped: form.uploadPressed()
        }
    }
}
