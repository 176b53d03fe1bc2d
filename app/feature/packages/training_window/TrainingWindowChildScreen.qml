import QtQuick
import Velmora.App

// The training window's screen: the training web app over the whole
// window and, above it, the member-left dialog and the screen-share prompt as
// the controller says (the finish confirmation is a dialog of the window's
// DialogService, drawn by the window's frame). Nothing while closing, nor
// once the controller is gone.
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
}
