import QtQuick
import Velmora.App

// The settings window's root page: the settings screen of the window's app
// and, above it, the window's toasts.
Rectangle {
    id: root
    objectName: "settingsWindowRoot"
    // The window's SettingsWindowApp; null in a page loaded on its own.
    property QtObject app: null
    readonly property string windowKind: RootPageController.startup.kind
    readonly property bool startupFinished: RootPageController.startup.finished
    color: "#ffffff"

    SettingsWindowScreen {
        anchors.fill: parent
        screen: root.app ? root.app.screen : null
    }

    // Above everything else of the page: the window's toasts.
    ToastOverlay {}
}
