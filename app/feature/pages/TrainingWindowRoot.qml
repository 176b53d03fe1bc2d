import QtQuick
import Velmora.App

// The training window's root view: the child-window frame around the
// training window's screen.
ChildWindowFrame {
    id: root
    objectName: "trainingWindowRoot"
    required property TrainingWindowApp app
    readonly property string windowKind: RootPageController.startup.kind
    readonly property bool startupFinished: RootPageController.startup.finished
    fontFamily: app ? app.fontFamily : ""
    supportedLocales: app ? app.supportedLocales : []

    TrainingWindowChildScreen {
        controller: root.app ? root.app.screen : null
    }
}
