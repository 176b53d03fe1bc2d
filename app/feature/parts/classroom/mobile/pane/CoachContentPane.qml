import QtQuick
import Velmora.App
import Velmora.I18n

// The coach's content pane of the phone and tablet layouts, back to front:
// the training web app (while it is in the tree), the other participant's
// share, the share prompt or the learner-left notice as the controller's
// overlay says, and the finish confirmation while the web app waits for the
// coach's answer. Every overlay takes the pointer events over it, so the web
// app below gets none. Anybody but the coach gets an empty pane.
Item {
    id: pane
    objectName: "coachContentPane"

    required property ClassroomScope scope

    CoachContentPaneController {
        id: controller
        objectName: "coachContentPaneController"
        scope: pane.scope
    }

    component Barrier: TrainingWindowPointerBarrier {
        anchors.fill: parent
    }

    Item {
        anchors.fill: parent
        visible: controller.isCoach

        WidgetSizeObserver {
            objectName: "coachTrainingSize"
            anchors.fill: parent
            sizeCallback: (logical, physical) => controller.reportSize(logical, physical)
            Item {
                Loader {
                    objectName: "coachTrainingLayer"
                    anchors.fill: parent
                    active: controller.isTrainingVisible && controller.training !== null
                    sourceComponent: Training {
                        training: controller.training
                    }
                }
            }
        }

        Loader {
            anchors.fill: parent
            active: controller.overlay === "remoteShare"
            sourceComponent: ClassroomBackground {
                objectName: "coachPaneRemoteShare"
                // The other participant's share comes through the content
                // pane's model, made only while it is shown.
                ContentPaneModel {
                    id: content
                    scope: pane.scope
                }
                Barrier {}
                ClassroomOngoingContentPlayerView {
                    anchors.fill: parent
                    model: content
                }
            }
        }
        Loader {
            anchors.fill: parent
            active: controller.overlay === "sharePrompt"
            sourceComponent: ClassroomBackground {
                objectName: "coachPaneSharePrompt"
                Barrier {}
                ClassroomOngoingContentShareView {
                    anchors.fill: parent
                    sharing: controller.screenShareEnabled
                    prompt: I18n.tr("classroom_ongoing.screenShare.teacherDisabledDescription")
                    onPressed: controller.toggleShare()
                }
            }
        }
        Loader {
            anchors.fill: parent
            active: controller.overlay === "memberLeft"
            sourceComponent: ClassroomBackground {
                objectName: "coachPaneMemberLeft"
                Barrier {}
                ClassroomMemberLeftDialog {
                    anchors.fill: parent
                    title: I18n.tr("classroom_ongoing.member.studentLeftTitle")
                    message: I18n.tr("classroom_ongoing.member.studentLeftDescription")
                    showCloseButton: false
                }
            }
        }
        Loader {
            anchors.fill: parent
            active: controller.overlay === "memberLeftScrim"
            sourceComponent: ClassroomMemberLeftScrim {
                objectName: "coachPaneMemberLeftScrim"
                Barrier {}
                ClassroomMemberLeftDialog {
                    anchors.fill: parent
                    title: I18n.tr("classroom_ongoing.member.studentLeftTitle")
                    message: I18n.tr("classroom_ongoing.member.studentLeftDescription")
                    showCloseButton: true
                    onCloseRequested: controller.dismissMemberLeft()
                }
            }
        }
        Loader {
            anchors.fill: parent
            active: controller.finishConfirmPending
            sourceComponent: DialogOverlay {
                objectName: "coachPaneFinishConfirm"
                dismissible: true
                interceptPointers: true
                onDismissed: controller.resolveFinishConfirm(false)
                ClassroomFinishConfirmDialogView {
                    variant: controller.finishCreateAntiForget
                    onConfirmed: controller.resolveFinishConfirm(true)
                    onDismissed: controller.resolveFinishConfirm(false)
                }
            }
        }
    }
}
