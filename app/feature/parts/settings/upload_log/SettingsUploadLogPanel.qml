import QtQuick
import Velmora.App

// The panel of one layout (`phone`, else the tablet's) for its data: the
// uploading view while an upload runs, the success view after one, and the
// form otherwise (editing, failure). The form stays the same item from
// editing to failure and back, so its field keeps its caret.
Item {
    id: panel

    property bool phone: false
    property settingsUploadLogPanelData panelData
    // [{seconds, label, selected}]
    property var timeRanges: []

    signal timeRangeChosen(real seconds)
    signal descriptionEdited(string text)
    signal uploadPressed()
    signal cancelPressed()
    signal copyPressed()

    readonly property string status: panelData.status

    implicitWidth: content.item ? content.item.implicitWidth : 0
    implicitHeight: content.item ? content.item.implicitHeight : 0

    Loader {
        id: content
        width: panel.width
        height: panel.phone ? panel.height : (item ? item.implicitHeight : 0)
        sourceComponent: panel.status === "uploading" ? uploading
                       : panel.status === "success" ? success
                       : panel.phone ? phoneForm : tabletForm
    }

    Component {
        id: tabletForm
        SettingsUploadLogFormForTablet {
            panelData: panel.panelData
            timeRanges: panel.timeRanges
            onTimeRangeChosen: (seconds) => panel.timeRangeChosen(seconds)
            onDescriptionEdited: (text) => panel.descriptionEdited(text)
            onUploadPressed: panel.uploadPressed()
        }
    }
    Component {
        id: phoneForm
        SettingsUploadLogFormForPhone {
            panelData: panel.panelData
            timeRanges: panel.timeRanges
            onTimeRangeChosen: (seconds) => panel.timeRangeChosen(seconds)
            onDescriptionEdited: (text) => panel.descriptionEdited(text)
            onUploadPressed: panel.uploadPressed()
        }
    }
    Component {
        id: uploading
        SettingsUploadLogUploadingView {
            phone: panel.phone
            panelData: panel.panelData
            onCancelPressed: panel.cancelPressed()
        }
    }
    Component {
        id: success
        SettingsUploadLogSuccessView {
            phone: panel.phone
            panelData: panel.panelData
            onCopyPressed: panel.copyPressed()
        }
    }
}
