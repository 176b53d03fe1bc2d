import QtQuick
import Velmora.App
import Velmora.I18n

// The coach is asked to share the screen before the session starts: the
// screen-share card in the classroom scrim over the whole window; its button
// turns the share on or off. No pointer event reaches what lies below.
ClassroomMemberLeftScrim {
    id: scrim
    objectName: "sharePrompt"
    property bool sharing: false
    signal pressed
    z: 10

    TrainingWindowPointerBarrier {
        anchors.fill: parent
    }
    ClassroomOngoingContentShareView {
        anchors.fill: parent
        sharing: scrim.sharing
        prompt: I18n.tr("classroom_ongoing.screenShare.teacherDisabledDescription")
        onPressed: scrim.pressed()
    }
}
