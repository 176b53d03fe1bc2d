import QtQuick
import Velmora.App
import Velmora.I18n

// The pane of a learner, a guardian or an inspector: the coach's shared
// screen and, while nobody shares, the coach-left dialog (no close button)
// while the coach is away, else the waiting view.
Item {
    id: pane
    objectName: "contentStudentPane"

    required property ContentPaneModel model

    visible: model.pane === "learner"

    ClassroomOngoingContentPlayerView {
        anchors.fill: parent
        model: pane.model
    }

    Loader {
        anchors.fill: parent
        active: pane.model.overlay === "memberLeft"
        sourceComponent: BackgroundDecorationView {
            objectName: "contentCoachLeft"
            ClassroomMemberLeftDialog {
                anchors.fill: parent
                title: I18n.tr("classroom_ongoing.member.teacherLeftTitle")
                message: I18n.tr("classroom_ongoing.member.teacherLeftDescription")
                showCloseButton: false
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: pane.model.overlay === "waiting"
        sourceComponent: TeacherNotEnableScreenShareStateView {}
    }
}
