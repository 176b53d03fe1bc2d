import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.App
import Velmora.I18n
import Velmora.Media

// The one participant card of the phone's floating window (a row of the
// controller's cards as a map): the letterboxed camera picture (the own
// card always keeps its view attached), the brown fill, the blurred photo
// and the avatar while the camera is off, the shade, the name chip and, for
// a participant who is not online, the "Disconnected" cover; a green border
// with a glow while speaking. A tap anywhere calls tapped().
Item {
    id: card

    required property PhoneScreenCardsController controller
    required property var user

    signal tapped()

    readonly property bool cameraEnabled: !!user.cameraEnabled
    readonly property bool isOnline: !!user.isOnline
    readonly property bool isSpeaking: !!user.isSpeaking

    // The glow behind the frame.
    RectangularGlow {
        anchors.fill: parent
        visible: card.isSpeaking
        glowRadius: 9
        spread: 0
        cornerRadius: 10
        color: "#2E00B386"
    }

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: 2
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: content.width
                height: content.height
                radius: 8
            }
        }

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: "#FF30333A" }
                GradientStop { position: 1; color: "#FF1F2025" }
            }
        }
        Loader {
            anchors.fill: parent
            active: !!card.user.hasVideo
            sourceComponent: VideoLetterbox {
                videoSize: card.user.videoSize
                estimatedSize: card.controller.cards.estimatedVideoSize
                align: false

                TrtcVideoView {
                    objectName: "screenCardVideo"
                    property real createdId: 0
                    readonly property string key: card.user.key
                    anchors.fill: parent
                    // Attached once per native view.
                    onViewCreated: (viewId) => {
                        if (viewId === createdId) return
                        createdId = viewId
                        card.controller.cards.viewCreated(key, viewId)
                    }
                    onViewDisposed: card.controller.cards.viewDisposed(key, createdId)
                }
            }
        }
        Rectangle {
            objectName: "screenCardCameraOff"
            anchors.fill: parent
            visible: card.isOnline && !card.cameraEnabled
            color: "#FF362F29"
        }
        // The placeholder: the blurred, tinted photo and the avatar.
        Item {
            objectName: "screenCardPlaceholder"
            anchors.fill: parent
            visible: !card.cameraEnabled
            AvatarPhoto {
                id: blurredPhoto
                anchors.fill: parent
                source: card.user.photoUrl || ""
                blur: 6
                visible: status === "ready"
            }
            Rectangle {
                anchors.fill: parent
                visible: blurredPhoto.visible
                color: "#99362F29"
            }
            AvatarImage {
                anchors.centerIn: parent
                photoUrl: card.user.photoUrl || ""
                name: card.user.name || ""
                size: Math.min(parent.width, parent.height) * 0.76
            }
        }
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: "#0FFFFFFF" }
                GradientStop { position: 1; color: "#4D000000" }
            }
        }
        // The name chip.
        Rectangle {
            objectName: "screenCardNameChip"
            anchors.left: parent.left
            anchors.leftMargin: 2
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            width: Math.min(chipRow.implicitWidth + 10, parent.width - 4)
            height: 16
            radius: 2
            color: "#CC3F3F3F"

            Row {
                id: chipRow
                x: 5
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    readonly property color tint: card.isSpeaking ? "#FF00B386" : "white"
                    sourceComponent: card.user.microphoneEnabled ? microphoneOn : microphoneOff
                }
                Text {
                    objectName: "screenCardName"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, card.width - 4 - 10 - 12 - 2 - 4)
                    color: "white"
                    font.pixelSize: 10
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: card.user.name || ""
                }
            }
        }
        // Not online: the disconnected cover.
        Rectangle {
            objectName: "screenCardDisconnected"
            anchors.fill: parent
            visible: !card.isOnline
            color: "#FF4F4F4F"

            Item {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: bar.top
                ClassroomScreenCameraVectorGraphic {
                    anchors.centerIn: parent
                }
            }
            Rectangle {
                id: bar
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: barRow.implicitHeight + 8
                color: "#CC3F3F3F"
                Row {
                    id: barRow
                    anchors.centerIn: parent
                    spacing: 4
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 5
                        height: 5
                        radius: 2.5
                        color: "#FFFF6246"
                    }
                    Text {
                        objectName: "screenCardDisconnectedText"
                        anchors.verticalCenter: parent.verticalCenter
                        color: "#FFFF6246"
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        text: I18n.tr("classroom.ongoingCard.disconnected")
                    }
                }
            }
        }
    }

    Component {
        id: microphoneOn
        IconMicrophoneVectorGraphic {
            color: parent ? parent.tint : "white"
        }
    }
    Component {
        id: microphoneOff
        IconMicrophoneSlashVectorGraphic {
            color: parent ? parent.tint : "white"
        }
    }

    Rectangle {
        objectName: "screenCardBorder"
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: card.isSpeaking ? "#FF00B386" : "transparent"
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: card.tapped()
    }
}
