import QtQuick
import Velmora.App
import Velmora.I18n

// A device page's choice: "Select Device" and, 10 below, the drop-down.
Column {
    id: select

    // "speaker", "microphone" or "camera": names the drop-down for tests.
    property string type
    // SettingsPhoneDeviceData
    property var deviceData

    signal selected(string id)

    spacing: 10

    Text {
        width: select.width
        text: I18n.t.settings.device.selectDevice
        color: "#FFE5E7EB"
        font.pixelSize: 14
        elide: Text.ElideRight
    }

    SettingsPhoneDeviceDropdown {
        objectName: "settingsDropdown-" + select.type
        width: select.width
        deviceData: select.deviceData
        onChosen: (id) => select.selected(id)
    }
}
