import QtQuick
import Velmora.App
import Velmora.I18n

// The screen-share card: centred in its host with 20 px of space around, at
// most 520 px wide (335 on a phone) at 613 : 499, the dialog-box picture
// filling it and over it the share picture, the title, the text (the given
// prompt, or the sharing notice while sharing) and the button that starts or
// stops the share. Its sizes follow the card's width
// (ClassroomOngoingContentShareSizes).
Item {
    id: view
    objectName: "shareView"

    property bool sharing: false
    // The text while not sharing.
    property string prompt
    signal pressed()

    readonly property bool phone: Responsive.isPhone
    readonly property real cardWidth: Math.max(0, Math.min(phone ? 335 : 520, width - 40,
                                                           (height - 40) * 613 / 499))
    readonly property var sizes: ClassroomOngoingContentShareSizes.of(cardWidth, phone)

    implicitWidth: (phone ? 335 : 520) + 40
    implicitHeight: implicitWidth * 499 / 613

    Item {
        id: card
        objectName: "sharePromptCard"
        anchors.centerIn: parent
        width: view.cardWidth
        height: width * 499 / 613

        ClassroomOngoingDialogBox1VectorGraphic {
            anchors.fill: parent
        }

        Column {
            anchors.centerIn: parent
            width: card.width

            ClassroomOngoingScreenShareImage {
                objectName: "sharePromptPicture"
                anchors.horizontalCenter: parent.horizontalCenter
                width: card.width * view.sizes.pictureWidthFraction
                height: sourceSize.width > 0 ? width * sourceSize.height / sourceSize.width : 0
                fillMode: Image.PreserveAspectFit
            }
            Item { width: 1; height: view.sizes.gapPictureTitleText }
            Text {
                objectName: "sharePromptTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                color: "white"
                font.pixelSize: view.sizes.titleSize
                font.weight: Font.Bold
                text: view.sharing ? I18n.tr("classroom_ongoing.screenShare.sharingTitle")
                                   : I18n.tr("classroom_ongoing.screenShare.startTitle")
            }
            Item { width: 1; height: view.sizes.gapPictureTitleText }
            Text {
                objectName: "sharePromptText"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(view.sizes.textMaxWidth, card.width)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: view.sizes.textSize
                text: view.sharing ? I18n.tr("classroom_ongoing.screenShare.sharingDescription") : view.prompt
            }
            Item { width: 1; height: view.sizes.gapTextButton }
            GradientButton {
                objectName: "sharePromptButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(view.sizes.buttonWidth, card.width)
                radius: 8
                onTapped: view.pressed()
                Text {
                    objectName: "sharePromptButtonLabel"
                    color: "white"
                    font.pixelSize: view.sizes.buttonTextSize
                    text: view.sharing ? I18n.tr("classroom_ongoing.screenShare.stopTitle")
                                       : I18n.tr("classroom_ongoing.screenShare.shareNow")
                }
            }
        }
    }
}
