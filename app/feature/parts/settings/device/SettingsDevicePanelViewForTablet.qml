import QtQuick
import Velmora.App

// The device section's panel over the scope's device holder: the controller
// reads the holder and the settings, the drawing shows its data and hands
// every press and choice back to it.
Item {
    id: view
    objectName: "settingsDevicePanel"

    required property SettingsScreenScope scope
    readonly property DevicePanelController controller: panelController

    implicitWidth: 560
    implicitHeight: panel.implicitHeight

    DevicePanelController {
        id: panelController
        scope: view.scope
    }

    SettingsDevicePanelForTablet {
        id: panel
        width: view.width
        panelData: panelController.panelData
        onPreviewCreated: (viewId) => panelController.previewViewCreated(viewId)
        onPreviewDisposed: panelController.previewViewDisposed()
        onChosen: (type, id) => panelController.choose(type, id)
        onSpeakerTestPressed: panelController.pressSpeakerTest()
        onMicrophoneTestPressed: panelController.pressMicrophoneTest()
    }
}
