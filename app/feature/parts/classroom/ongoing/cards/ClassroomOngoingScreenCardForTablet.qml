import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.App
import Velmora.I18n
import Velmora.Media

// One participant card (a row of ParticipantCardsModel): the camera picture
// (the own card always has its preview view), a dark fill with the blurred
// photo and the avatar while the camera is off, the grey "Disconnected"
// card while offline, and the name chip; a green border while speaking.
Item {
    id: card
    objectName: "participantCard"

    required property ParticipantCardsModel cards
    required property string key
    required property string userId
    required property string userType
    required property string name
    required property string photoUrl
    required property bool isOnline
    required property bool isSpeaking
    required property bool microphoneEnabled
    required property bool cameraEnabled
    required property bool isSelf
    required property bool hasVideo
    required property var videoSize

    implicitHeight: width / 1.6

    Component.onCompleted: cards.cardShown(key, card)

    Rectangle {
        id: content
        anchors.fill: parent
        anchors.margins: 2
        color: "transparent"
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: content.width
                height: content.height
                radius: 8
            }
        }

        // 1. The camera picture.
        Loader {
            anchors.fill: parent
            active: card.hasVideo
            sourceComponent: VideoLetterbox {
                videoSize: card.videoSize
                estimatedSize: card.cards.estimatedVideoSize
                align: false

                TrtcVideoView {
                    id: video
                    objectName: "participantVideo"
                    property real createdId: 0
                    anchors.fill: parent
                    onViewCreated: (viewId) => {
                        createdId = viewId
                        card.cards.viewCreated(card.key, viewId)
                    }
                    onViewDisposed: card.cards.viewDisposed(card.key, createdId)
                }
            }
        }

        // 2. Online with the camera off: the dark fill, the blurred photo
        // under its tint (nothing when the photo cannot be had) and the avatar.
        Rectangle {
            objectName: "participantCameraOff"
            anchors.fill: parent
            visible: card.isOnline && !card.cameraEnabled
            color: "#FF362F29"

            AvatarPhoto {
                id: blurredPhoto
                objectName: "participantBlurredPhoto"
                anchors.fill: parent
                source: card.photoUrl
                blur: 8
                visible: status === "ready"
            }
            Rectangle {
                anchors.fill: parent
                visible: blurredPhoto.visible
                color: "#B3362F29"
            }
            AvatarImage {
                objectName: "participantAvatar"
                // Centred in the space above the name chip.
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(0, (chip.y - 68) / 2)
                photoUrl: card.photoUrl
                name: card.name
                size: 68
            }
        }

        // 3. Offline: the grey card.
        Rectangle {
            objectName: "participantOffline"
            anchors.fill: parent
            visible: !card.isOnline
            color: "#FF4F4F4F"

            ClassroomScreenCameraVectorGraphic {
                anchors.centerIn: parent
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 32
                color: "#FF525252"

                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6
                        height: 6
                        radius: 3
                        color: "#FFFF6246"
                    }
                    Text {
                        objectName: "participantDisconnected"
                        anchors.verticalCenter: parent.verticalCenter
                        color: "#FFFF6246"
                        font.pixelSize: 15
                        text: I18n.tr("classroom.ongoingCard.disconnected")
                    }
                }
            }
        }

        // 4. Online: the name chip.
        Rectangle {
            id: chip
            objectName: "participantNameChip"
            visible: card.isOnline
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: 8
            width: chipRow.implicitWidth + 16
            height: chipRow.implicitHeight + 12
            radius: 6
            color: card.cameraEnabled ? "#CC3F3F3F" : "#A8828282"

            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 4
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    readonly property color tint: card.isSpeaking ? "#FF00B386" : "white"
                    sourceComponent: card.microphoneEnabled ? microphoneOn : microphoneOff
                }
                Text {
                    objectName: "participantName"
                    anchors.verticalCenter: parent.verticalCenter
                    color: "white"
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    text: card.name
                }
            }
        }
    }

    Component {
        id: microphoneOn
        IconMicrophoneVectorGraphic {
            objectName: "participantMicrophone"
            color: parent ? parent.tint : "white"
        }
    }
    Component {
        id: microphoneOff
        IconMicrophoneSlashVectorGraphic {
            objectName: "participantMicrophoneOff"
            color: parent ? parent.tint : "white"
        }
    }

    // The border, above the content.
    Rectangle {
        objectName: "participantBorder"
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: card.isSpeaking ? "#FF00B386" : "transparent"
    }
}
