import QtQuick
import Velmora.App
import Velmora.I18n

// The consultant's pane: the coach's shared screen and over it the coach-left
// dialog (with its close button) while the coach is away, nobody else shares
// and the consultant does not share either; otherwise, while nobody else
// shares, the consultant's own share card.
DisplaySizeObserver {
    id: pane
    objectName: "contentConsultantPane"

    required property ContentPaneModel model

    Item {
        visible: pane.model.pane === "consultant"

        ClassroomOngoingContentPlayerView {
            anchors.fill: parent
            model: pane.model
        }

        Loader {
            anchors.fill: parent
            active: pane.model.overlay === "memberLeft"
            sourceComponent: ClassroomMemberLeftScrim {
                objectName: "contentCoachLeft"
                ClassroomMemberLeftDialog {
                    anchors.fill: parent
                    title: I18n.tr("classroom_ongoing.member.teacherLeftTitle")
                    message: I18n.tr("classroom_ongoing.member.teacherLeftDescription")
                    showCloseButton: true
                    onCloseRequested: pane.model.dismissMemberLeft()
                }
            }
        }

        Loader {
            anchors.fill: parent
            active: pane.model.overlay === "shareCard"
            sourceComponent: ClassroomOngoingContentShareView {
                sharing: pane.model.localShareOn
                prompt: I18n.tr("classroom_ongoing.screenShare.consultantDisabledDescription")
                onPressed: pane.model.toggleShare()
            }
        }
    }
}
