import QtQuick
import QtQuick.Controls
import Velmora.I18n
import Velmora.App

// The confirmation before the training is finished: a tap outside the card
// cancels.
TrainingWindowScrim {
    id: view
    objectName: "finishConfirmDialog"
    required property ClassroomFinishConfirmDialog dialog
    visible: !!dialog && dialog.shown
    z: 20
    onOutsideTapped: if (view.dialog) view.dialog.dismiss()

    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "#1f2229"
        MouseArea { anchors.fill: parent }
        Column {
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: 12
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: 20
                font.bold: true
                text: view.dialog && view.dialog.variant ? I18n.tr("classroom.finishConfirm.createAntiForgetTitle")
                                          : I18n.tr("classroom.finishConfirm.title")
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: 16
                text: view.dialog && view.dialog.variant ? I18n.tr("classroom.finishConfirm.createAntiForgetDescription")
                                          : I18n.tr("classroom.finishConfirm.description")
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Button {
                    objectName: "finishConfirmCancel"
                    text: I18n.tr("classroom.finishConfirm.cancel")
                    onClicked: if (view.dialog) view.dialog.dismiss()
                }
                Button {
                    objectName: "finishConfirmConfirm"
                    text: I18n.tr("classroom.finishConfirm.confirm")
                    onClicked: if (view.dialog) view.dialog.confirm()
                }
            }
        }
    }
}
