import QtQuick
import Velmora.App

// The device section's panel over the scope's device holder.
Item {
    objectName: "settingsDevicePanel"
    required property SettingsScreenScope scope
}
