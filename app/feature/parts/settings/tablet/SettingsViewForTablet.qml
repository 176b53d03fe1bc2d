import QtQuick
import Velmora.App

// The tablet layout of a settings screen: header, section menu and the
// shown section's content, over the screen's scope.
Item {
    id: settingsView
    objectName: "settingsViewForTablet"
    required property SettingsScreenScope scope
    // A back button in the header; backRequested() when it is pressed.
    property bool showBackButton: false
    signal backRequested()
}
