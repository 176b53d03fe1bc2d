import QtQuick
import Velmora.App

// The upload-log page of the phone settings for the scope's user.
Item {
    objectName: "settingsUploadLogPanelForPhone"
    required property SettingsScreenScope scope
}
