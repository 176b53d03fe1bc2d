import QtQuick
import Velmora.App

// The desktop layout of a settings screen: the tablet layout with the same
// back button.
Item {
    id: settingsView
    objectName: "settingsViewForDesktop"
    required property SettingsScreenScope scope
    property bool showBackButton: false
    signal backRequested()
}
