import QtQuick
import Velmora.App

// The upload-log page of the phone settings for the scope's user, filling
// the space it is given (its form scrolls). Its holder lives as long as the
// page (`controller`): removing the page abandons a running upload, as
// `controller.cancelUpload()` does while the page stays.
Item {
    id: root
    objectName: "settingsUploadLogPanelForPhone"

    required property SettingsScreenScope scope
    readonly property UploadLogPanelController controller: view.controller

    SettingsUploadLogPanelView {
        id: view
        anchors.fill: parent
        scope: root.scope
        phone: true
    }
}
