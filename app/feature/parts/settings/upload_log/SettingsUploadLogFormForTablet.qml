import QtQuick
import Velmora.App
import Velmora.I18n

// The tablet form ("settingsUploadLogForm"), a fixed column: the
// illustration, the explanation, the rows "Log Time" (the ranges), "Time
// Range" (the chosen range's ends) and "Issue Summary" (the box, label at its
// top), then "Upload Logs" (285 wide, centred right of the label column).
Column {
    id: form
    objectName: "settingsUploadLogForm"

    property settingsUploadLogPanelData panelData
    property var timeRanges: []

    signal timeRangeChosen(real seconds)
    signal descriptionEdited(string text)
    signal uploadPressed()

    spacing: 16

    SettingsUploadLogDetailVectorGraphic {
        anchors.horizontalCenter: parent.horizontalCenter
    }

    Text {
        width: form.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: I18n.t.settings.uploadLog.description
        color: "#FF9CA3AF"
        font.family: "PingFang SC"
        font.pixelSize: 13
        lineHeight: 1.3
    }

    SettingsUploadLogFormRowForTablet {
        width: form.width
        label: I18n.t.settings.uploadLog.timeLabel
        SettingsUploadLogTimeRangeSwitch {
            width: parent.width
            timeRanges: form.timeRanges
            onChosen: (seconds) => form.timeRangeChosen(seconds)
        }
    }

    SettingsUploadLogFormRowForTablet {
        width: form.width
        label: I18n.t.settings.uploadLog.timeRangeLabel
        Text {
            objectName: "settingsUploadLogRangeText"
            width: parent.width
            text: form.panelData.rangeStartText + " - " + form.panelData.rangeEndText
            color: "#FFE5E7EB"
            font.family: "PingFang SC"
            font.pixelSize: 14
        }
    }

    SettingsUploadLogFormRowForTablet {
        width: form.width
        label: I18n.t.settings.uploadLog.problemDescription
        alignTop: true
        SettingsUploadLogDescriptionBox {
            width: parent.width
            description: form.panelData.description
            descriptionLength: form.panelData.descriptionLength
            onEdited: (text) => form.descriptionEdited(text)
        }
    }

    Item {
        width: form.width
        height: upload.height

        SettingsUploadLogActionButton {
            id: upload
            objectName: "settingsUploadLogUpload"
            x: 80 + (parent.width - 80 - width) / 2
            width: 285
            buttonHeight: 40
            radius: 8
            text: I18n.t.settings.uploadLog.title
            onTapped: form.uploadPressed()
        }
    }
}
