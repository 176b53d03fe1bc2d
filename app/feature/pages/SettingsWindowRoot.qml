import QtQuick
import Velmora.App

// The settings window's root view: the child-window frame around the
// settings screen of the window's app.
ChildWindowFrame {
    id: root
    objectName: "settingsWindowRoot"
    // The window's SettingsWindowApp; null in a page loaded on its own.
    property QtObject app: null
    readonly property string windowKind: RootPageController.startup.kind
    readonly property bool startupFinished: RootPageController.startup.finished
    fontFamily: app ? app.fontFamily : ""
    supportedLocales: app ? app.supportedLocales : []

    SettingsWindowScreen {
        anchors.fill: parent
        screen: root.app ? root.app.screen : null
    }
}
