import QtQuick
import Velmora.App

// The home screen, back to front: the training web app full size, the
// invisible version checker once a web view exists, and the terms of service
// until they are accepted. The mouse's Back button and Alt+Left ask the
// controller (HomeView in C++, `view`) to go back, whatever has the focus.
Item {
    id: home
    objectName: "homeView"
    required property HomeViewController view

    Loader {
        id: trainingLayer
        objectName: "homeTrainingLayer"
        anchors.fill: parent
        active: home.view !== null && home.view.showTraining
        sourceComponent: Training {
            training: home.view.training
        }
    }

    Loader {
        objectName: "homeVersionLayer"
        active: home.view !== null && home.view.versionView !== null
        sourceComponent: HomeVersionView {
            controller: home.view.versionView
        }
    }

    Loader {
        objectName: "homeTosLayer"
        anchors.fill: parent
        active: home.view !== null && home.view.tos.terms.shown
        sourceComponent: HomeTosView {
            anchors.fill: parent
            controller: home.view.tos
        }
    }

    // The window's back requests while the home page is the one shown,
    // before the web view could take them.
    BackRequestFilter {
        objectName: "homeBackRequests"
        active: home.visible && home.view !== null
        onBackRequested: home.view.back()
    }
}
