import QtQuick
import Velmora.App
import Velmora.I18n

// The device panel's drawing: a box with a spinner while the holder
// initialises, else the camera preview and the camera, speaker and
// microphone selectors.
Item {
    id: panel

    // SettingsDevicePanelData
    property var panelData
    readonly property bool initializing: !!panelData && panelData.isInitializing

    signal previewCreated(var viewId)
    signal previewDisposed()
    // type: "camera", "speaker" or "microphone"
    signal chosen(string type, string id)
    signal speakerTestPressed()
    signal microphoneTestPressed()

    implicitHeight: initializing ? spinnerBox.height : content.implicitHeight

    Item {
        id: spinnerBox
        objectName: "settingsDeviceSpinner"
        visible: panel.initializing
        width: panel.width
        height: SettingsDeviceMetrics.spinnerBoxHeight

        Spinner {
            anchors.centerIn: parent
            size: 24
            color: SettingsDeviceMetrics.accent
        }
    }

    // Kept while the holder initialises, so the preview's native view stays.
    Column {
        id: content
        visible: !panel.initializing
        width: panel.width
        spacing: 24

        SettingsCameraPreview {
            width: content.width
            running: !!panel.panelData && panel.panelData.camera.isRunning
            onViewCreated: (viewId) => panel.previewCreated(viewId)
            onViewDisposed: panel.previewDisposed()
        }

        SettingsDeviceSelectorBlock {
            width: content.width
            type: "camera"
            title: I18n.t.settings.deviceTypes.camera
            entry: panel.panelData ? panel.panelData.camera : null
            onChosen: (id) => panel.chosen("camera", id)
        }

        SettingsDeviceSelectorBlock {
            readonly property bool running: !!entry && entry.isRunning
            width: content.width
            type: "speaker"
            title: I18n.t.settings.deviceTypes.speaker
            entry: panel.panelData ? panel.panelData.speaker : null
            buttonText: running ? I18n.t.settings.device.speakerStopPlaying : I18n.t.settings.device.speakerTest
            explanation: I18n.t.settings.device.speakerDescriptionTablet
            showLevel: true
            onChosen: (id) => panel.chosen("speaker", id)
            onButtonPressed: panel.speakerTestPressed()
        }

        SettingsDeviceSelectorBlock {
            readonly property bool running: !!entry && entry.isRunning
            width: content.width
            type: "microphone"
            title: I18n.t.settings.deviceTypes.microphone
            entry: panel.panelData ? panel.panelData.microphone : null
            buttonText: running ? I18n.t.settings.device.microphoneStop : I18n.t.settings.device.microphoneTest
            explanation: I18n.t.settings.device.microphoneDescriptionTablet
            showLevel: true
            onChosen: (id) => panel.chosen("microphone", id)
            onButtonPressed: panel.microphoneTestPressed()
        }
    }
}
