import QtQuick
import Velmora.App
import Velmora.I18n

// The microphone or speaker page, scrolling, with margins of 20 at the sides,
// 8 at the top and 24 at the bottom: the device select, 16 of space, then the
// type's test panel with its level.
Flickable {
    id: audio

    // "microphone" or "speaker".
    property string type
    // SettingsPhoneDeviceData
    property var deviceData
    readonly property bool microphone: type === "microphone"
    readonly property bool running: !!deviceData && deviceData.running

    signal selected(string id)
    signal testPressed()

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width
    contentHeight: column.implicitHeight + 8 + 24

    Column {
        id: column
        x: 20
        y: 8
        width: audio.width - 40
        spacing: 16

        SettingsPhoneDeviceSelect {
            width: column.width
            type: audio.type
            deviceData: audio.deviceData
            onSelected: (id) => audio.selected(id)
        }

        SettingsPhoneDeviceTestPanel {
            width: column.width
            type: audio.type
            title: audio.microphone ? I18n.t.settings.device.microphoneTest : I18n.t.settings.device.speakerTest
            description: audio.microphone ? I18n.t.settings.device.microphoneDescription
                                          : I18n.t.settings.device.speakerDescription
            buttonText: audio.running ? I18n.t.settings.device.stopTest
                      : audio.microphone ? I18n.t.settings.device.microphoneTest : I18n.t.settings.device.speakerTest
            running: audio.running
            level: audio.deviceData ? audio.deviceData.level : 0
            lit: audio.deviceData ? audio.deviceData.litSegments : 0
            onPressed: audio.testPressed()
        }
    }
}
