import QtQuick
import Velmora.App

// The training window's root page.
Rectangle {
    objectName: "trainingWindowRoot"
    readonly property string windowKind: RootPageController.startup.kind
    readonly property bool startupFinished: RootPageController.startup.finished
    color: "#ffffff"
    // Above everything else of the page: the window's toasts.
    ToastOverlay {}
}
