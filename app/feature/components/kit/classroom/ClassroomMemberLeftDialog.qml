import QtQuick
import Velmora.App
import Velmora.I18n

// Tells the remaining party that the other one has left: the round avatar
// sitting on the upper edge of the dialog-box picture (415 : 279, at most
// 520 px wide, 335 on a phone), and over the box the gradient title, the
// message, the footer and, with `showCloseButton`, the close button. It fills
// its host and centres itself with 20 px of space around.
//
// When the title (28 px) or the message (18 px) is too wide for the box the
// compact sizes apply; a message or footer still too wide is scaled down,
// never below 12 px (ClassroomMemberLeftMeasure).
Item {
    id: dialog
    objectName: "memberLeftView"
    property string title
    property string message
    property bool showCloseButton: false
    // The close callback.
    signal closeRequested()

    readonly property bool phone: Responsive.isPhone
    readonly property real maximumBoxWidth: Math.max(0, Math.min(phone ? 335 : 520, width - 40))
    readonly property string footer: I18n.tr("classroom.memberLeft.footer")
    readonly property var layout: ClassroomMemberLeftMeasure.measure(title, message, footer, phone, maximumBoxWidth,
                                                                     probe.font)

    implicitWidth: (phone ? 335 : 520) + 40
    implicitHeight: box.height + 40

    // The ambient text style the measure starts from.
    Text {
        id: probe
        visible: false
    }

    Item {
        id: box
        objectName: "memberLeftBox"
        anchors.centerIn: parent
        width: dialog.maximumBoxWidth
        height: width * 279 / 415

        ClassroomOngoingCircleAvatarImage {
            objectName: "memberLeftAvatar"
            width: box.width * 0.46
            height: sourceSize.width > 0 ? width * sourceSize.height / sourceSize.width : width
            fillMode: Image.PreserveAspectFit
            x: (box.width - width) / 2
            // Vertical alignment -2.05: above the box, on its upper edge.
            y: (box.height - height) / 2 * (1 - 2.05)
        }

        ClassroomOngoingDialogBox2VectorGraphic {
            anchors.fill: parent
        }

        Column {
            id: column
            objectName: "memberLeftColumn"
            anchors.centerIn: parent
            width: Math.max(0, box.width - 2 * dialog.layout.padding)

            Item { width: 1; height: dialog.layout.edgeGap; visible: height > 0 }
            GradientText {
                objectName: "memberLeftTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: dialog.title
                font.pixelSize: dialog.layout.titleSize
                font.weight: Font.Bold
                gradientStops: [[0.3, "#FFFFFFFF"], [1.0, "#FF44F6FF"]]
            }
            Item { width: 1; height: dialog.layout.compact ? 12 : 32 }
            Text {
                objectName: "memberLeftDescription"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: dialog.layout.bodySize
                text: dialog.message
            }
            Item { width: 1; height: dialog.layout.compact ? 6 : 8 }
            Text {
                objectName: "memberLeftFooter"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: "white"
                font.pixelSize: dialog.layout.bodySize
                text: dialog.footer
            }
            Item {
                width: 1
                height: dialog.layout.compact ? 14 : 20
                visible: dialog.showCloseButton
            }
            GradientButton {
                objectName: "memberLeftClose"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: dialog.showCloseButton
                width: dialog.layout.compact ? 120 : 150
                radius: 8
                onTapped: dialog.closeRequested()
                Text {
                    color: "white"
                    font.pixelSize: dialog.layout.compact ? 12 : 14
                    text: I18n.tr("common.close")
                }
            }
            Item { width: 1; height: dialog.layout.edgeGap; visible: height > 0 }
        }
    }
}
