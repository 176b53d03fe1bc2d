import QtQuick
import Velmora.App

// One device type's page of the phone settings ("settingsPhoneDevicePage-<type>",
// its SettingsPhoneDeviceController as `controller`): only a small spinner
// while the type's options load and none is listed yet, else the camera page
// or the microphone or speaker page.
Item {
    id: page
    objectName: "settingsPhoneDevicePage-" + type

    required property SettingsScreenScope scope
    // "speaker", "microphone" or "camera".
    required property string type
    readonly property SettingsPhoneDeviceController controller: pageController
    readonly property var deviceData: pageController.pageData

    SettingsPhoneDeviceController {
        id: pageController
        scope: page.scope
        type: page.type
    }

    Spinner {
        objectName: "settingsDeviceSpinner"
        anchors.centerIn: parent
        visible: page.deviceData.waiting
        size: 22
        color: SettingsDeviceMetrics.accent
    }

    Loader {
        anchors.fill: parent
        active: !page.deviceData.waiting
        sourceComponent: page.type === "camera" ? cameraPage : audioPage
    }

    Component {
        id: cameraPage
        SettingsPhoneCameraDeviceDetail {
            deviceData: page.deviceData
            onPreviewCreated: (viewId) => pageController.previewCreated(viewId)
            onPreviewDisposed: (viewId) => pageController.previewDisposed(viewId)
            onSelected: (id) => pageController.select(id)
        }
    }
    Component {
        id: audioPage
        SettingsPhoneAudioDeviceDetail {
            type: page.type
            deviceData: page.deviceData
            onSelected: (id) => pageController.select(id)
            onTestPressed: pageController.toggleTest()
        }
    }
}
