import QtQuick
import Velmora.App

// An upload-log panel over its own controller (its holder, made with the
// scope's user): the panel of the layout (`phone`) draws the controller's
// data and hands every press back to it.
Item {
    id: view

    property SettingsScreenScope scope: null
    property bool phone: false
    readonly property UploadLogPanelController controller: panelController

    implicitWidth: panel.implicitWidth
    implicitHeight: panel.implicitHeight

    UploadLogPanelController {
        id: panelController
        scope: view.scope
    }

    SettingsUploadLogPanel {
        id: panel
        width: view.width
        height: view.phone ? view.height : implicitHeight
        phone: view.phone
        panelData: panelController.panelData
        timeRanges: panelController.timeRanges
        onTimeRangeChosen: (seconds) => panelController.changeTimeRange(seconds)
        onDescriptionEdited: (text) => panelController.changeDescription(text)
        onUploadPressed: panelController.upload()
        onCancelPressed: panelController.cancelUpload()
        onCopyPressed: panelController.copyLogId()
    }
}
