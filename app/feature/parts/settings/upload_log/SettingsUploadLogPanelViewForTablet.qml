import QtQuick
import Velmora.App

// The Upload Logs section's panel for the scope's user: the form, the
// progress of a running upload and the log id after it. Its holder lives as
// long as the panel (`controller`).
Item {
    id: root
    objectName: "settingsUploadLogPanel"

    required property SettingsScreenScope scope
    readonly property UploadLogPanelController controller: view.controller

    implicitWidth: view.implicitWidth
    implicitHeight: view.implicitHeight

    SettingsUploadLogPanelView {
        id: view
        width: root.width
        scope: root.scope
        phone: false
    }
}
