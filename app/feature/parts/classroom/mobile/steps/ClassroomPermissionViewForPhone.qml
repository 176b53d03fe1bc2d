import QtQuick
import Velmora.App
import Velmora.I18n

// The permission step on a phone: over the classroom background and its
// stars, a centred column (16 from the sides, 24 from top and bottom): the
// shield, "Device Setup", the description, one card per device shown
// (speaker, microphone, camera: those the permission holder checks or the
// role skips) and "Device setup completed. Entering…", which is always laid
// out and fades in over 300 ms while the countdown runs (and out again when
// it stops).
ClassroomBackground {
    id: root
    objectName: "classroomPermissionPhone"

    // 2, then 1, while counting; undefined otherwise (not shown as a number).
    property var countdownSeconds
    property var skippedDeviceTypes: []
    // The devices the permission holder checks, in order, and their statuses
    // (device name → status name).
    property var deviceTypes: []
    property var statuses: ({})
    signal permissionRequested(string device, string status)

    readonly property bool counting: countdownSeconds !== undefined && countdownSeconds !== null
    readonly property var cardDevices: ["speaker", "microphone", "camera"].filter(
        device => deviceTypes.indexOf(device) >= 0 || skippedDeviceTypes.indexOf(device) >= 0)

    // The completed line's opacity: from, to, over 300 ms.
    property real completedFrom: 0
    property real completedTo: 0
    readonly property real completedOpacity: completedFrom + (completedTo - completedFrom) * completedFade.value

    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 48

    Component.onCompleted: completedFrom = completedTo = counting ? 1 : 0
    onCountingChanged: {
        completedFrom = completedOpacity
        completedTo = counting ? 1 : 0
        completedFade.restart()
    }

    WindowAnimation {
        id: completedFade
        duration: 300
    }

    // The star field's standard settings (parallax 0.05, white at 24 %).
    StarBackground {
        anchors.fill: parent

        Column {
            id: column
            anchors.centerIn: parent
            width: Math.max(0, root.width - 32)

            ClassroomDeviceCheckShieldImage {
                objectName: "permissionShield"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 81
                height: sourceSize.width > 0 ? 81 * sourceSize.height / sourceSize.width : 0
            }
            Item { width: 1; height: 28 }
            Text {
                objectName: "permissionTitle"
                width: parent.width
                text: I18n.t.classroom.permission.deviceAuthorizationTitle
                color: "#FFFFFFFF"
                font.pixelSize: 18
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 12 }
            Text {
                objectName: "permissionDescription"
                width: parent.width
                text: I18n.t.classroom.permission.deviceAuthorizationDescription
                color: "#FFCBD5E1"
                font.pixelSize: 14
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 38 }
            Column {
                width: parent.width
                spacing: 16

                Repeater {
                    model: root.cardDevices
                    ClassroomPermissionCardForPhone {
                        required property string modelData
                        objectName: "permissionCard_" + modelData
                        width: parent.width
                        deviceType: modelData
                        status: root.statuses[modelData] || "waiting"
                        isActive: status === "checking"
                        isSkipped: root.skippedDeviceTypes.indexOf(modelData) >= 0
                        onRequest: root.permissionRequested(modelData, status)
                    }
                }
            }
            Item { width: 1; height: 38 }
            TextWithAnimatedEllipsis {
                objectName: "permissionCompleted"
                anchors.horizontalCenter: parent.horizontalCenter
                text: I18n.t.classroom.permission.deviceAuthorizationCompleted
                animate: root.counting
                opacity: root.completedOpacity
            }
        }
    }
}
