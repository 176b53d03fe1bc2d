import QtQuick
import Velmora.App

// The phone layout of a settings screen; with showDeviceSettings it also
// offers the device settings.
Item {
    objectName: "settingsViewForPhone"
    required property SettingsScreenScope scope
    property bool showDeviceSettings: false
}
