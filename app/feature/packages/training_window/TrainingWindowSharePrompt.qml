import QtQuick
import QtQuick.Controls
import Velmora.I18n

// The coach is asked to share the screen before the session starts; the
// button turns the share on or off.
TrainingWindowScrim {
    id: prompt
    objectName: "sharePrompt"
    property bool sharing: false
    signal pressed

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "#1f2229"
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 24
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
            Button {
                objectName: "sharePromptButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: prompt.sharing ? I18n.tr("classroom_ongoing.screenShare.stopTitle")
                                     : I18n.tr("classroom_ongoing.screenShare.startTitle")
                onClicked: prompt.pressed()
            }
        }
    }
}
