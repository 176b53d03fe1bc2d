import QtQuick
import Velmora.App
import Velmora.I18n

// The phone pane of a learner, a guardian or an inspector, back to front:
// the coach's shared screen filling the pane and, while no remote user
// shares, the coach-left notice (no close button) over it while the coach is
// not a member, else the waiting picture. A coach gets an empty pane.
Item {
    id: pane
    objectName: "contentStudentPanePhone"

    required property ContentPaneModel model

    visible: model.pane === "learner"

    // The waiting picture of this pane: the ring over its backdrop (239
    // wide) and the caption, centred.
    component WaitingTeacher: Item {
        objectName: "waitingTeacherViewPhone"

        Column {
            anchors.centerIn: parent
            width: parent.width
            spacing: 14

            Item {
                id: ring
                objectName: "waitingTeacherRingBox"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 239
                height: backdrop.height

                ClassroomOngoingRingAvatarBackgroundImage {
                    id: backdrop
                    width: 239
                    height: sourceSize.width > 0 ? width * sourceSize.height / sourceSize.width : 0
                }
                ClassroomOngoingRingAvatarAnimatedGifView {
                    objectName: "waitingTeacherRingPhone"
                    width: ring.width * 0.27
                    height: width
                    // Alignment (0.02, 0.35) of the backdrop's area.
                    x: (ring.width - width) / 2 * (1 + 0.02)
                    y: (ring.height - height) / 2 * (1 + 0.35)
                }
            }
            Text {
                objectName: "waitingTeacherCaptionPhone"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: "white"
                font.pixelSize: 15
                font.weight: Font.Bold
                text: I18n.tr("classroom_ongoing.screenShare.waitingTeacher")
            }
        }
    }

    ClassroomOngoingContentPlayerView {
        anchors.fill: parent
        model: pane.model
    }

    Loader {
        anchors.fill: parent
        active: pane.visible && pane.model.overlay === "memberLeft"
        sourceComponent: ClassroomMemberLeftScrim {
            objectName: "contentCoachLeftPhone"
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
        active: pane.visible && pane.model.overlay === "waiting"
        sourceComponent: WaitingTeacher {}
    }
}
