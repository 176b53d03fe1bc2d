import QtQuick
import Velmora.App
import Velmora.I18n

// The permission step on tablets and desktops: over the classroom background
// and its stars, centred with a margin of 12, a box with the title, the
// description and one card per device, and under it "Device setup completed.
// Entering…", which fades in over 300 ms while the countdown runs.
ClassroomBackground {
    id: root
    objectName: "classroomPermissionTablet"

    // 2, then 1, while counting; undefined otherwise (not shown as a number).
    property var countdownSeconds
    property var skippedDeviceTypes: []
    // The devices the permission holder checks, in order, and their statuses
    // (device name → status name).
    property var deviceTypes: []
    property var statuses: ({})
    signal permissionRequested(string device, string status)

    readonly property bool counting: countdownSeconds !== undefined && countdownSeconds !== null
    // Speaker, microphone, camera: those checked or skipped.
    readonly property var cardDevices: ["speaker", "microphone", "camera"].filter(
        device => deviceTypes.indexOf(device) >= 0 || skippedDeviceTypes.indexOf(device) >= 0)

    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 24

    onCountingChanged: counting ? completedFade.restart() : completedFade.stop()
    Component.onCompleted: if (counting) completedFade.start()

    WindowAnimation {
        id: completedFade
        duration: 300
    }

    StarBackground {
        anchors.fill: parent

        Column {
            id: column
            anchors.centerIn: parent
            width: Math.min(600, root.width - 24)
            spacing: 20

            CornerGradientBox {
                width: parent.width
                maximumWidth: 600
                borderRadius: 32
                backgroundColor: "#990F172B"

                Column {
                    topPadding: 40
                    bottomPadding: 40
                    leftPadding: 30
                    rightPadding: 30

                    Text {
                        objectName: "permissionTitle"
                        width: parent.width - 60
                        text: I18n.t.classroom.permission.deviceAuthorizationTitle
                        color: "#FFFFFFFF"
                        font.pixelSize: 26
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    Item { width: 1; height: 12 }
                    Text {
                        objectName: "permissionDescription"
                        width: parent.width - 60
                        text: I18n.t.classroom.permission.deviceAuthorizationDescription
                        color: "#FFCBD5E1"
                        font.pixelSize: 14
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    Item { width: 1; height: 38 }
                    Column {
                        width: parent.width - 60
                        spacing: 16

                        Repeater {
                            model: root.cardDevices
                            ClassroomPermissionCardForTablet {
                                required property string modelData
                                objectName: "permissionCard_" + modelData
                                width: parent.width
                                deviceType: modelData
                                status: root.statuses[modelData] || "waiting"
                                isChecking: status === "checking"
                                isSkipped: root.skippedDeviceTypes.indexOf(modelData) >= 0
                                onRequest: root.permissionRequested(modelData, status)
                            }
                        }
                    }
                }
            }

            TextWithAnimatedEllipsis {
                objectName: "permissionCompleted"
                anchors.horizontalCenter: parent.horizontalCenter
                text: I18n.t.classroom.permission.deviceAuthorizationCompleted
                animate: root.counting
                opacity: root.counting ? completedFade.value : 0
            }
        }
    }
}
