import QtQuick
import Velmora.App

// The main window's root page until the application view takes its place.
Rectangle {
    objectName: "mainRoot"
    readonly property string windowKind: RootPageController.startup.kind
    readonly property bool startupFinished: RootPageController.startup.finished
    color: "#f6f7fb"
    Text {
        anchors.centerIn: parent
        text: "Velmora"
        font.pixelSize: 28
        color: "#1f2330"
    }
    // Above everything else of the page: the window's toasts.
    ToastOverlay {}
}
