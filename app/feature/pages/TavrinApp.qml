import QtQuick
import QtQuick.Controls.Material
import Velmora.I18n
import Velmora.App

// The main window's root view: every routed page on a full-window dark
// backdrop, the top one shown (with the pages under a modal page), no page
// transitions. The logic lives in TavrinAppController.
Control {
    id: root
    objectName: "tavrinApp"
    required property QtObject app
    readonly property string title: app ? app.title : ""
    // The window's start-up, as every root page shows it.
    readonly property string windowKind: RootPageController.startup.kind
    readonly property bool startupFinished: RootPageController.startup.finished

    Material.theme: Material.System
    // The window's language, for the controls' own texts and formats.
    locale: Qt.locale(I18n.languageTag)
    font.family: app ? app.fontFamily : ""
    padding: 0

    // The window's own colour until this view is there (TavrinAppController::kBackdrop).
    background: Rectangle {
        objectName: "backdrop"
        color: "#101216"
    }

    contentItem: Item {
        Repeater {
            model: root.app ? root.app.router.pages : null
            delegate: Loader {
                required property QtObject page
                required property bool shown
                required property int index
                objectName: "routedPage"
                width: root.width
                height: root.height
                z: index
                visible: shown
                Component.onCompleted: if (page) setSource(page.component, { page: page.controller })
            }
        }
    }

    // Above every routed page: the window's toasts.
    ToastOverlay {}
}
