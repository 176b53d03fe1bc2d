import QtQuick
import Velmora.App

// The layers of the phone views of the running session, back to front, each
// under its fixed name: the background, the role's content pane inside its
// insets (for the coach, the in-window web app), the learner's pass-through
// scrim or the coach's blocking scrim, the floating participant cards and the
// toolbar along the
// bottom edge. A tap or the start of a drag on a scrim toggles the controls.
// The stack does not clip: the toolbar slides out below it.
Item {
    id: view

    required property ClassroomScope scope
    property bool landscape: false

    PhoneOngoingViewController {
        id: controller
        objectName: "phoneOngoingViewController"
        scope: view.scope
        landscape: view.landscape
    }

    component Scrim: PhoneTouchLayer {
        anchors.fill: parent
        onTapped: controller.toggleControls()
        onDragStarted: controller.toggleControls()
    }

    ClassroomBackground {
        objectName: "classroom-ongoing-background"
        anchors.fill: parent
    }
    Item {
        objectName: "classroom-ongoing-content"
        anchors.fill: parent
        anchors.leftMargin: controller.contentLeft
        anchors.topMargin: controller.contentTop
        anchors.rightMargin: controller.contentRight
        anchors.bottomMargin: controller.contentBottom
        ClassroomOngoingContentView {
            anchors.fill: parent
            scope: view.scope
        }
        CoachContentPane {
            anchors.fill: parent
            scope: view.scope
        }
    }
    Loader {
        anchors.fill: parent
        active: controller.scrim === "passThrough"
        sourceComponent: Scrim {
            objectName: "classroom-controls-auditor-scrim"
            passThrough: true
        }
    }
    Loader {
        anchors.fill: parent
        active: controller.scrim === "blocking"
        sourceComponent: Scrim {
            objectName: "classroom-controls-scrim"
        }
    }
    Item {
        objectName: "classroom-ongoing-screen"
        anchors.fill: parent
        ClassroomOngoingScreenViewForPhone {
            anchors.fill: parent
            scope: view.scope
        }
    }
    Loader {
        objectName: "classroom-ongoing-toolbar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        sourceComponent: view.landscape ? landscapeToolbar : portraitToolbar
    }
    Component {
        id: portraitToolbar
        ClassroomOngoingToolbarViewForPhone {
            scope: view.scope
        }
    }
    Component {
        id: landscapeToolbar
        ClassroomOngoingToolbarViewForPhoneLandscape {
            scope: view.scope
        }
    }
}
