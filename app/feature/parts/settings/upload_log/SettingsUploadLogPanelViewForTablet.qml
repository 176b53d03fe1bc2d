import QtQuick
import Velmora.App

// The Upload Logs section's panel for the scope's user.
Item {
    objectName: "settingsUploadLogPanel"
    required property SettingsScreenScope scope
}
