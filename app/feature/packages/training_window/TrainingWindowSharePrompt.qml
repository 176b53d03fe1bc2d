import QtQuick
import Velmora.App
import Velmora.I18n

// The coach is asked to share the screen before the session starts, in the
// classroom scrim over the whole window; the button turns the share on or
// off. No pointer event reaches what lies below.
ClassroomMemberLeftScrim {
    id: prompt
    objectName: "sharePrompt"
    property bool sharing: false
    signal pressed
    z: 10

    TrainingWindowPointerBarrier {
        anchors.fill: parent
    }
    Column {
        anchors.centerIn: parent
        width: Math.max(0, Math.min(440, prompt.width - 40))
        spacing: 24

        ClassroomOngoingScreenShareImage {
            objectName: "sharePromptPicture"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(200, parent.width)
            height: width * 0.7
            fillMode: Image.PreserveAspectFit
        }
        Text {
            objectName: "sharePromptText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: "white"
            font.pixelSize: 16
            text: prompt.sharing ? I18n.tr("classroom_ongoing.screenShare.sharingDescription")
                                 : I18n.tr("classroom_ongoing.screenShare.teacherDisabledDescription")
        }
        GradientButton {
            objectName: "sharePromptButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 200
            radius: 8
            onTapped: prompt.pressed()
            Text {
                color: "white"
                font.pixelSize: 14
                text: prompt.sharing ? I18n.tr("classroom_ongoing.screenShare.stopTitle")
                                     : I18n.tr("classroom_ongoing.screenShare.startTitle")
            }
        }
    }
}
