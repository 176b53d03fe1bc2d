import QtQuick
import Velmora.App
import Velmora.I18n

// The learner has left the room: the member-left dialog with its close
// button, in the classroom scrim over the whole window. No pointer event
// reaches what lies below (the web app included).
ClassroomMemberLeftScrim {
    id: scrim
    objectName: "memberLeftDialog"
    signal closeRequested
    z: 10

    TrainingWindowPointerBarrier {
        anchors.fill: parent
    }
    ClassroomMemberLeftDialog {
        anchors.fill: parent
        title: I18n.tr("classroom_ongoing.member.studentLeftTitle")
        message: I18n.tr("classroom_ongoing.member.studentLeftDescription")
        showCloseButton: true
        onCloseRequested: scrim.closeRequested()
    }
}
