import QtQuick
import Velmora.App

// The desktop layout of a settings screen: the tablet layout with the same
// back button.
SettingsViewForTablet {
    objectName: "settingsViewForDesktop"
}
