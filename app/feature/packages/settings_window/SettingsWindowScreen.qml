import QtQuick
import Velmora.App

// The settings window's screen: the tablet settings layout without a back
// button over the scope of the window's settings view, on the window's own
// background. Its owner makes it fill the window (or the frame around it).
// The logic lives in SettingsWindowChildScreen (`screen`) and its
// SettingsWindowView (`screen.view`).
Item {
    id: screenItem
    objectName: "settingsWindowScreen"
    // The screen's controller; null while there is none.
    property QtObject screen: null
    readonly property QtObject view: screen ? screen.view : null

    Loader {
        anchors.fill: parent
        active: screenItem.view !== null && screenItem.view.scope !== null
        sourceComponent: SettingsViewForTablet {
            scope: screenItem.view.scope
            showBackButton: false
        }
    }
}
