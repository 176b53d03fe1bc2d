import QtQuick
import Velmora.App
import Velmora.I18n

// The coach's confirmation before the training room is closed: the dialog-box
// picture (613 : 499, at most 520 px wide, 335 on a phone) with the exit
// picture, the title, the description and the two buttons over it. Below a
// box width of 420 (not on a phone) the compact sizes apply and the buttons
// stack, confirm above cancel; otherwise cancel sits left of confirm.
// `variant` shows the page's other title and description.
Item {
    id: view
    objectName: "finishConfirmView"
    property bool variant: false
    // The confirm and the dismiss callbacks.
    signal confirmed()
    signal dismissed()

    readonly property bool phone: Responsive.isPhone
    readonly property real maximumBoxWidth: phone ? 335 : 520
    readonly property real boxWidth: Math.max(0, Math.min(maximumBoxWidth, width))
    readonly property bool compact: !phone && boxWidth < 420
    readonly property string arrangement: phone || compact ? "column" : "row"
    readonly property var sizes: phone ? { title: 16, description: 12, button: 12, icon: 28, gap: 12,
                                           descriptionWidth: 280, buttonsGap: 30, buttonsWidth: 200 }
                               : compact ? { title: 16, description: 12, button: 12, icon: 32, gap: 8,
                                             descriptionWidth: 240, buttonsGap: 16, buttonsWidth: 170 }
                               : { title: 20, description: 16, button: 14, icon: 40, gap: 12,
                                   descriptionWidth: 280, buttonsGap: 40, buttonsWidth: 340 }

    implicitWidth: maximumBoxWidth
    implicitHeight: boxWidth * 499 / 613

    Item {
        id: box
        objectName: "finishConfirmBox"
        anchors.centerIn: parent
        width: view.boxWidth
        height: view.boxWidth * 499 / 613

        ClassroomOngoingDialogBox1VectorGraphic {
            anchors.fill: parent
        }

        Column {
            id: content
            anchors.centerIn: parent
            width: Math.min(parent.width, Math.max(view.sizes.buttonsWidth, view.sizes.descriptionWidth))

            ClassroomOngoingExitVectorGraphic {
                objectName: "finishConfirmIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                width: view.sizes.icon
                height: view.sizes.icon
            }
            Item { width: 1; height: view.sizes.gap }
            Text {
                objectName: "finishConfirmTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: view.sizes.title
                font.weight: Font.Bold
                text: view.variant ? I18n.tr("classroom.finishConfirm.createAntiForgetTitle")
                                   : I18n.tr("classroom.finishConfirm.title")
            }
            Item { width: 1; height: view.sizes.gap }
            Text {
                objectName: "finishConfirmDescription"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, view.sizes.descriptionWidth)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: view.sizes.description
                text: view.variant ? I18n.tr("classroom.finishConfirm.createAntiForgetDescription")
                                   : I18n.tr("classroom.finishConfirm.description")
            }
            Item { width: 1; height: view.sizes.buttonsGap }
            Item {
                id: buttons
                objectName: "finishConfirmButtons"
                anchors.horizontalCenter: parent.horizontalCenter
                readonly property bool inRow: view.arrangement === "row"
                readonly property real buttonWidth: inRow ? (width - 12) / 2 : width
                // A label too long for its button wraps; side by side both buttons take the taller height.
                readonly property real buttonHeight: Math.max(cancel.implicitHeight, confirm.implicitHeight)
                width: Math.min(parent.width, view.sizes.buttonsWidth)
                height: inRow ? buttonHeight : 2 * buttonHeight + 12

                // In a row cancel is on the left; stacked, confirm is on top.
                DialogSecondaryButton {
                    id: cancel
                    objectName: "finishConfirmCancel"
                    x: 0
                    y: buttons.inRow ? 0 : confirm.height + 12
                    width: buttons.buttonWidth
                    height: buttons.buttonHeight
                    onTapped: view.dismissed()
                    Text {
                        width: buttons.buttonWidth - 16
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: "white"
                        font.pixelSize: view.sizes.button
                        text: I18n.tr("classroom.finishConfirm.cancel")
                    }
                }
                GradientButton {
                    id: confirm
                    objectName: "finishConfirmConfirm"
                    x: buttons.inRow ? buttons.buttonWidth + 12 : 0
                    y: 0
                    width: buttons.buttonWidth
                    height: buttons.buttonHeight
                    radius: 8
                    onTapped: view.confirmed()
                    Text {
                        width: buttons.buttonWidth - 16
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: "white"
                        font.pixelSize: view.sizes.button
                        text: I18n.tr("classroom.finishConfirm.confirm")
                    }
                }
            }
        }
    }
}
