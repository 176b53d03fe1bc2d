import QtQuick
import Velmora.App

// The settings window's root page.
Rectangle {
    objectName: "settingsWindowRoot"
    readonly property string windowKind: RootPageController.startup.kind
    readonly property bool startupFinished: RootPageController.startup.finished
    color: "#ffffff"
    // Above everything else of the page: the window's toasts.
    ToastOverlay {}
}
