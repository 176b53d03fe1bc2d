import QtQuick
import Velmora.App

// One device's selector, aligned left: its title; the drop-down with, when
// a button text is given, an outlined button after it (always enabled); the
// explanation; the level meter; the entry's error in red.
Column {
    id: block

    // "camera", "speaker" or "microphone": names the parts for tests.
    property string type
    property string title
    // SettingsDeviceEntryData
    property var entry: null
    property string buttonText: ""
    property string explanation: ""
    property bool showLevel: false

    signal chosen(string id)
    signal buttonPressed()

    spacing: 12

    Text {
        width: block.width
        text: block.title
        color: SettingsDeviceMetrics.title
        font.pixelSize: 16
        font.weight: Font.Medium
        elide: Text.ElideRight
    }

    Row {
        width: block.width
        spacing: 12

        SettingsDeviceDropdown {
            objectName: "settingsDropdown-" + block.type
            width: parent.width - (button.visible ? button.width + parent.spacing : 0)
            entry: block.entry
            onChosen: (id) => block.chosen(id)
        }

        BorderButton {
            id: button
            objectName: "settingsTestButton-" + block.type
            visible: block.buttonText !== ""
            width: Math.max(120, implicitWidth + 24)
            height: SettingsDeviceMetrics.fieldHeight
            text: block.buttonText
            onTapped: block.buttonPressed()
        }
    }

    Text {
        width: block.width
        visible: block.explanation !== ""
        text: block.explanation
        color: SettingsDeviceMetrics.explanation
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }

    SettingsAudioLevelBar {
        objectName: "settingsMeter-" + block.type
        width: block.width
        visible: block.showLevel
        level: block.entry ? Math.max(0, Math.min(1, block.entry.level)) : 0
        lit: block.entry ? block.entry.litSegments : 0
    }

    Text {
        objectName: "settingsDeviceError-" + block.type
        width: block.width
        visible: !!block.entry && block.entry.hasError
        text: block.entry ? block.entry.errorMessage : ""
        color: SettingsDeviceMetrics.error
        font.pixelSize: 12
        wrapMode: Text.Wrap
    }
}
