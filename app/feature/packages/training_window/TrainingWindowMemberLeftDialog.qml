import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velmora.I18n

// The learner has left the room: title, message and a close button.
TrainingWindowScrim {
    id: dialog
    objectName: "memberLeftDialog"
    signal closeRequested

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "#1f2229"
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            Text {
                objectName: "memberLeftTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: 20
                font.bold: true
                text: I18n.tr("classroom_ongoing.member.studentLeftTitle")
            }
            Text {
                objectName: "memberLeftDescription"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: 16
                text: I18n.tr("classroom_ongoing.member.studentLeftDescription")
            }
        }
        ToolButton {
            objectName: "memberLeftClose"
            anchors.top: parent.top
            anchors.right: parent.right
            text: "✕"
            // Light on the dark card, as the texts are.
            Material.foreground: "#ffffff"
            onClicked: dialog.closeRequested()
        }
    }
}
