import QtQuick
import Velmora.App
import Velmora.I18n

// One device of the phone permission step, a rounded card (radius 16) with
// one row: the device's circle icon and name on the left, its status on the
// right (for a denied device the pill "Authorize access", which says
// `request`). Its look follows its state over 300 ms (ease in-out):
//  - active (the device is being checked): a dark teal-to-green fill, a
//    blue-to-green border, a green glow from the lower left and a blue one
//    from the upper right, under a 20 % black veil;
//  - idle: a plain dark fill, no border to see;
//  - skipped (the role does not use the device): a faint grey fill and
//    border, the icon in greys; the card takes no pointer event.
// The status texts are 13 px, the device name 16.
Item {
    id: card

    property string deviceType: "speaker"
    // A ClassroomPermissionStatus name: granted, waiting, checking, denied, permanentlyDenied.
    property string status: "waiting"
    property bool isActive: false
    property bool isSkipped: false
    signal request()

    readonly property string look: isSkipped ? "skipped" : isActive ? "active" : "idle"
    readonly property string statusArea: isSkipped ? "skipped"
        : status === "denied" || status === "permanentlyDenied" ? "request" : status

    readonly property var looks: ({
        idle: {
            borderRadius: 16,
            gradient: { colors: ["#FF17213A", "#FF17213A"] },
            border: { width: 1.2, gradient: { colors: ["#002483F9", "#0080FC89"] } }
        },
        skipped: {
            borderRadius: 16,
            gradient: { colors: ["#0FFFFFFF", "#0FFFFFFF"] },
            border: { width: 1.2, gradient: { colors: ["#1FFFFFFF", "#1FFFFFFF"] } }
        },
        active: {
            borderRadius: 16,
            gradient: { colors: ["#FF0B3640", "#FF0E4A33"] },
            border: { width: 1.2, gradient: { colors: ["#FF2483F9", "#FF80FC89"] } },
            shadows: [
                { color: "#8C80FC89", offset: [18, -18], blur: 26, inset: true },
                { color: "#8C2483F9", offset: [-18, 18], blur: 26, inset: true }
            ]
        }
    })
    // The look the card comes from and the one it goes to.
    property string lookFrom: "idle"
    property string lookTo: "idle"
    readonly property real activeAmount: (lookFrom === "active" ? 1 - change.value : 0)
                                         + (lookTo === "active" ? change.value : 0)

    implicitHeight: 64
    enabled: !isSkipped

    Component.onCompleted: lookFrom = lookTo = look
    onLookChanged: {
        lookFrom = lookTo
        lookTo = look
        change.restart()
    }

    WindowAnimation {
        id: change
        duration: 300
        easing: Easing.InOutQuad
    }

    DecoratedBox {
        objectName: "permissionCardBox"
        anchors.fill: parent
        from: card.looks[card.lookFrom]
        to: card.looks[card.lookTo]
        t: change.value
    }
    Rectangle {
        objectName: "permissionCardVeil"
        anchors.fill: parent
        radius: 16
        color: "#33000000"
        opacity: card.activeAmount
    }

    Row {
        id: device
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        width: Math.max(0, statusHolder.x - 16 - x)

        Loader {
            objectName: "permissionCardIcon"
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            sourceComponent: card.deviceType === "camera" ? camera
                : card.deviceType === "microphone" ? microphone : speaker
        }
        Text {
            objectName: "permissionCardName"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, device.width - 40))
            text: card.deviceType === "camera" ? I18n.t.classroom.device.camera
                : card.deviceType === "microphone" ? I18n.t.classroom.device.microphone
                : I18n.t.classroom.device.speaker
            color: "#FFFFFFFF"
            font.pixelSize: 16
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
    }
    Component {
        id: speaker
        ClassroomDeviceSpeakerCircleVectorGraphic { desaturated: card.isSkipped; luminanceGreys: true }
    }
    Component {
        id: microphone
        ClassroomDeviceMicrophoneCircleVectorGraphic { desaturated: card.isSkipped; luminanceGreys: true }
    }
    Component {
        id: camera
        ClassroomDeviceCameraCircleVectorGraphic { desaturated: card.isSkipped; luminanceGreys: true }
    }

    // The one visible status.
    Row {
        id: statusHolder
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter

        Text {
            objectName: "permissionCardSkipped"
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "skipped"
            text: I18n.t.classroom.permission.card.noAuthorizationNeeded
            color: "#FF8A93A6"
            font.pixelSize: 13
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "granted"
            spacing: 4
            Text {
                objectName: "permissionCardGranted"
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t.classroom.permission.card.granted
                color: "#FF4CC793"
                font.pixelSize: 13
            }
            IconTickCircleVectorGraphic {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                color: "#FF4CC793"
            }
        }
        Text {
            objectName: "permissionCardWaiting"
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "waiting"
            text: I18n.t.classroom.permission.card.waiting
            color: "#FF94A3B8"
            font.pixelSize: 13
        }
        Row {
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "checking"
            spacing: 6
            Text {
                objectName: "permissionCardChecking"
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t.classroom.permission.card.authorizing
                color: "#FF3B9BFF"
                font.pixelSize: 13
            }
            Spinner {
                anchors.verticalCenter: parent.verticalCenter
                size: 12
                strokeWidth: 1.5
                color: "#FF3B9BFF"
            }
        }
        Rectangle {
            id: requestButton
            objectName: "permissionCardRequest"
            anchors.verticalCenter: parent.verticalCenter
            visible: card.statusArea === "request"
            width: requestRow.implicitWidth + 24
            height: 30
            radius: height / 2
            color: "#26FF9A3D"

            Row {
                id: requestRow
                anchors.centerIn: parent
                spacing: 2
                Text {
                    objectName: "permissionCardRequestLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: I18n.t.classroom.permission.card.authorizeAccess
                    color: "#FFFF9A3D"
                    font.pixelSize: 13
                    font.weight: Font.Medium
                }
                IconChevronRightVectorGraphic {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14
                    height: 14
                    color: "#FFFF9A3D"
                }
            }
            TapHandler {
                enabled: requestButton.visible
                gesturePolicy: TapHandler.DragThreshold
                onTapped: card.request()
            }
        }
    }
}
