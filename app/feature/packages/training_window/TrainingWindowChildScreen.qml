import QtQuick
import Velmora.App

// The training window's screen: the training web app over the whole
// window and, above it, the member-left dialog, the screen-share prompt and
// the finish confirmation as the controller says. Nothing while closing, nor once the controller is gone.
Item {
    id: screen
    objectName: "trainingWindowChildScreen"
    required property TrainingWindowChildScreenController controller
    anchors.fill: parent

    Loader {
        objectName: "trainingHost"
        anchors.fill: parent
        active: !!screen.controller && !!screen.controller.training
        sourceComponent: Training {
            training: screen.controller.training
        }
    }

    TrainingWindowMemberLeftDialog {
        anchors.fill: parent
        visible: !!screen.controller && screen.controller.memberLeftShown
        onCloseRequested: screen.controller.closeMemberLeft()
    }

    TrainingWindowSharePrompt {
        anchors.fill: parent
        visible: !!screen.controller && screen.controller.sharePromptShown
        sharing: !!screen.controller && screen.controller.screenShareEnabled
        onPressed: screen.controller.toggleScreenShare()
    }

    TrainingWindowFinishConfirmDialog {
        anchors.fill: parent
        dialog: screen.controller ? screen.controller.finishConfirm : null
    }
}
