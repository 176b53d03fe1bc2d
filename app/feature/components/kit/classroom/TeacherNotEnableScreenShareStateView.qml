import QtQuick
import Velmora.App
import Velmora.I18n

// The learner's waiting view while the coach is present but shares no
// screen: the animated ring over its backdrop, the waiting caption and the
// feature card, centred on the background decoration. The card's row scrolls
// sideways when the pane is narrower than it.
BackgroundDecorationView {
    id: view
    objectName: "waitingTeacherView"

    Column {
        anchors.centerIn: parent

        Item {
            id: ring
            anchors.horizontalCenter: parent.horizontalCenter
            width: 400
            height: backdrop.height

            ClassroomOngoingRingAvatarBackgroundImage {
                id: backdrop
                width: 400
                height: sourceSize.width > 0 ? width * sourceSize.height / sourceSize.width : 0
            }
            ClassroomOngoingRingAvatarAnimatedGifView {
                objectName: "waitingTeacherRing"
                width: ring.width * 0.27
                height: width
                // Alignment (0.02, 0.35) of the backdrop's area.
                x: (ring.width - width) / 2 * (1 + 0.02)
                y: (ring.height - height) / 2 * (1 + 0.35)
            }
        }
        Item { width: 1; height: 14 }
        Text {
            objectName: "waitingTeacherCaption"
            anchors.horizontalCenter: parent.horizontalCenter
            // One line while it fits; in a narrower pane it wraps inside the
            // card's padding instead of running past the pane's edges.
            width: Math.min(implicitWidth, Math.max(0, view.width - 80))
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: "white"
            font.pixelSize: 22
            font.weight: Font.Bold
            text: I18n.tr("classroom_ongoing.screenShare.waitingTeacher")
        }
        Item { width: 1; height: 60 }
        ClassroomFeatureCard {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(0, Math.min(implicitWidth, view.width - 80))

            Item {
                implicitWidth: features.width + 24
                implicitHeight: 50 + 24

                Flickable {
                    id: featureRow
                    objectName: "featureRow"
                    anchors.fill: parent
                    anchors.margins: 12
                    contentWidth: features.width
                    contentHeight: height
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    Row {
                        id: features
                        height: 50
                        spacing: 4

                        ClassroomFeatureContent {
                            height: parent.height
                            icon: ClassroomFeatureDocumentVectorGraphic {}
                            title: I18n.tr("classroom_ongoing.feature.personalizedTitle")
                            description: I18n.tr("classroom_ongoing.feature.personalizedDescription")
                        }
                        Item { width: 2; height: 1 }
                        ClassroomFeatureDivider { height: parent.height }
                        Item { width: 2; height: 1 }
                        ClassroomFeatureContent {
                            height: parent.height
                            icon: ClassroomFeatureBrainVectorGraphic {}
                            title: I18n.tr("classroom_ongoing.feature.scientificTitle")
                            description: I18n.tr("classroom_ongoing.feature.scientificDescription")
                        }
                        Item { width: 2; height: 1 }
                        ClassroomFeatureDivider { height: parent.height }
                        Item { width: 2; height: 1 }
                        ClassroomFeatureContent {
                            height: parent.height
                            icon: ClassroomFeatureChartVectorGraphic {}
                            title: I18n.tr("classroom_ongoing.feature.antiForgettingTitle")
                            description: I18n.tr("classroom_ongoing.feature.antiForgettingDescription")
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 60 }
    }
}
