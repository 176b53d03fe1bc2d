import QtQuick
import Velmora.App
import Velmora.I18n

// One device of the permission step: on the left the device's picture and
// name, on the right its status, or for a denied device the pill "Authorize
// access" that says `request`. While its device is being checked the card is
// highlighted: its fill and border turn to gradients while two soft glows
// and a faint dark shade fade in (300 ms, ease in-out). A skipped device
// (one the role does not use) is drawn grey, its picture desaturated, and the
// card takes no pointer event at all.
Item {
    id: card

    property string deviceType: "speaker"
    // A ClassroomPermissionStatus name: granted, waiting, checking, denied, permanentlyDenied.
    property string status: "waiting"
    property bool isChecking: false
    property bool isSkipped: false
    signal request()

    readonly property bool highlighted: isChecking && !isSkipped
    readonly property string statusArea: isSkipped ? "skipped"
        : status === "denied" || status === "permanentlyDenied" ? "request" : status

    // The card's colours, all in one place.
    readonly property color textColor: "#FFFFFFFF"
    readonly property color mutedColor: "#FFA3ADC2"
    readonly property color skippedColor: "#FF7A8294"
    readonly property color grantedColor: "#FF4CC793"
    readonly property color requestColor: "#FFFF9A3D"
    readonly property var idleLook: ({
        borderRadius: 16,
        gradient: { colors: ["#14FFFFFF", "#14FFFFFF"] },
        border: { width: 1, gradient: { colors: ["#29FFFFFF", "#29FFFFFF"] } }
    })
    readonly property var skippedLook: ({
        borderRadius: 16,
        gradient: { colors: ["#0AFFFFFF", "#0AFFFFFF"] },
        border: { width: 1, gradient: { colors: ["#1FFFFFFF", "#1FFFFFFF"] } }
    })
    readonly property var highlightLook: ({
        borderRadius: 16,
        gradient: { colors: ["#3322C98A", "#332483F9"], rotation: 20 },
        border: { width: 1, gradient: { colors: ["#FF80FC89", "#FF2483F9"], rotation: 20 } },
        shadows: [
            { color: "#5980FC89", offset: [14, 14], blur: 22, inset: true },
            { color: "#592483F9", offset: [-14, -14], blur: 22, inset: true }
        ]
    })

    implicitHeight: 86
    enabled: !isSkipped

    onHighlightedChanged: highlighted ? highlight.restart() : highlight.stop()
    Component.onCompleted: if (highlighted) highlight.start()

    WindowAnimation {
        id: highlight
        duration: 300
        easing: Easing.InOutQuad
    }

    DecoratedBox {
        objectName: "permissionCardBox"
        anchors.fill: parent
        from: card.isSkipped ? card.skippedLook : card.idleLook
        to: card.highlightLook
        t: card.highlighted ? highlight.value : 0
    }
    Rectangle {
        anchors.fill: parent
        radius: 16
        color: "#1F000000"
        opacity: card.highlighted ? highlight.value : 0
    }

    Item {
        id: picture
        objectName: "permissionCardPicture"
        x: 24
        anchors.verticalCenter: parent.verticalCenter
        width: 46
        height: 46
        // A skipped device's picture is drawn in greys.

        Loader {
            anchors.fill: parent
            sourceComponent: card.deviceType === "camera" ? camera
                : card.deviceType === "microphone" ? microphone : speaker
        }
        Component { id: speaker; ClassroomDeviceSpeakerVectorGraphic { desaturated: card.isSkipped } }
        Component { id: microphone; ClassroomDeviceMicrophoneVectorGraphic { desaturated: card.isSkipped } }
        Component { id: camera; ClassroomDeviceCameraVectorGraphic { desaturated: card.isSkipped } }
    }

    Text {
        objectName: "permissionCardName"
        anchors.left: picture.right
        anchors.leftMargin: 24
        anchors.right: statusHolder.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: card.deviceType === "camera" ? I18n.t.classroom.device.camera
            : card.deviceType === "microphone" ? I18n.t.classroom.device.microphone : I18n.t.classroom.device.speaker
        color: card.isSkipped ? card.skippedColor : card.textColor
        font.pixelSize: 20
        font.weight: Font.Medium
        elide: Text.ElideRight
    }

    // Shows the one visible status.
    Row {
        id: statusHolder
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter

        Text {
            objectName: "permissionCardSkipped"
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "skipped"
            text: I18n.t.classroom.permission.card.noAuthorizationNeeded
            color: card.skippedColor
            font.pixelSize: 14
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "granted"
            spacing: 6
            IconTickCircleVectorGraphic {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                color: card.grantedColor
            }
            Text {
                objectName: "permissionCardGranted"
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t.classroom.permission.card.granted
                color: card.textColor
                font.pixelSize: 14
            }
        }
        Text {
            objectName: "permissionCardWaiting"
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "waiting"
            text: I18n.t.classroom.permission.card.waiting
            color: card.mutedColor
            font.pixelSize: 14
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "checking"
            spacing: 6
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                size: 14
                color: card.textColor
            }
            Text {
                objectName: "permissionCardChecking"
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t.classroom.permission.card.authorizing
                color: card.textColor
                font.pixelSize: 14
            }
        }
        Rectangle {
            id: requestButton
            objectName: "permissionCardRequest"
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "request"
            width: requestRow.implicitWidth + 24
            height: 28
            radius: height / 2
            color: pointer.hovered ? "#33FF9A3D" : "#1FFF9A3D"
            border.width: 1
            border.color: "#80FF9A3D"

            Row {
                id: requestRow
                anchors.centerIn: parent
                spacing: 2
                Text {
                    objectName: "permissionCardRequestLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: I18n.t.classroom.permission.card.authorizeAccess
                    color: card.requestColor
                    font.pixelSize: 12
                    font.weight: Font.Medium
                }
                IconChevronRightVectorGraphic {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    color: card.requestColor
                }
            }
            HoverHandler {
                id: pointer
                enabled: requestButton.visible
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                enabled: requestButton.visible
                gesturePolicy: TapHandler.DragThreshold
                onTapped: card.request()
            }
        }
    }
}
