import QtQuick
import Velmora.App
import Velmora.I18n

// The start confirmation's box, at most 420 px wide, in the kit's glowing box
// (corner radius 16): the title (22 px medium) and the description (15 px, at
// most 340 px wide, 18 px above and below), both centred, inset 24 at the
// sides and 32 at the top; then, 24 from the sides and the bottom, two equal
// buttons 12 apart: "Keep waiting" (dismiss) and "Confirm start" (confirm).
Item {
    id: view
    objectName: "startConfirmDialog"
    signal confirm()
    signal dismiss()

    implicitWidth: 420
    implicitHeight: box.height

    CornerGradientBox {
        id: box
        width: Math.min(view.width, 420)
        anchors.horizontalCenter: parent.horizontalCenter
        maximumWidth: 420
        borderRadius: 16
        backgroundColor: "#990F172B"

        Column {

            Column {
                id: texts
                width: parent.width
                topPadding: 32
                leftPadding: 24
                rightPadding: 24
                spacing: 20

                Text {
                    objectName: "startConfirmTitle"
                    width: texts.width - 48
                    text: I18n.t.classroom.startTrainingConfirm.title
                    color: "#FFFFFFFF"
                    font.pixelSize: 22
                    font.weight: Font.Medium
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Item {
                    width: texts.width - 48
                    height: description.height + 2 * 18

                    Text {
                        id: description
                        objectName: "startConfirmDescription"
                        y: 18
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, 340)
                        text: I18n.t.classroom.startTrainingConfirm.description
                        color: "#FFFFFFFF"
                        font.pixelSize: 15
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }
            }
            Item {
                id: buttons
                readonly property real buttonWidth: Math.max(0, (width - 48 - 12) / 2)
                // A label too long for its button wraps: both take the taller height.
                readonly property real buttonHeight: Math.max(keepWaiting.implicitHeight, confirmStart.implicitHeight)
                width: parent.width
                height: buttonHeight + 24

                DialogSecondaryButton {
                    id: keepWaiting
                    objectName: "startConfirmKeepWaiting"
                    x: 24
                    width: buttons.buttonWidth
                    height: buttons.buttonHeight
                    onTapped: view.dismiss()
                    Text {
                        width: buttons.buttonWidth - 16
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: "#FFFFFFFF"
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        text: I18n.t.classroom.startTrainingConfirm.continueWaiting
                    }
                }
                GradientButton {
                    id: confirmStart
                    objectName: "startConfirmConfirmStart"
                    x: 24 + buttons.buttonWidth + 12
                    width: buttons.buttonWidth
                    height: buttons.buttonHeight
                    radius: 8
                    onTapped: view.confirm()
                    Text {
                        width: buttons.buttonWidth - 16
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        color: "#FFFFFFFF"
                        font.pixelSize: 16
                        font.weight: Font.Medium
                        text: I18n.t.classroom.startTrainingConfirm.confirmStart
                    }
                }
            }
        }
    }
}
