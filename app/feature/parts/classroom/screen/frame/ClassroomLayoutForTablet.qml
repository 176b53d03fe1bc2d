import QtQuick
import Velmora.App
import Velmora.I18n

// The desktop frame: a 30-px dark header (the training clock and the network
// indicator on the left, once known; Leave on the right) above the body.
Item {
    id: layout

    required property ClassroomLayoutController controller

    default property alias content: bodyItem.data
    readonly property Item body: bodyItem

    Rectangle {
        id: header
        objectName: "classroomHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 30
        color: "#FF1E1E1E"

        Row {
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            ClassroomHeaderClockText {
                objectName: "classroomHeaderClock"
                anchors.verticalCenter: parent.verticalCenter
                visible: layout.controller.elapsed !== ""
                elapsed: layout.controller.elapsed
            }
            NetworkQualityIndicator {
                objectName: "classroomHeaderNetworkQuality"
                anchors.verticalCenter: parent.verticalCenter
                visible: layout.controller.networkQuality !== ""
                quality: layout.controller.networkQuality
                goodColor: "#FF00B386"
                unstableColor: "#FFFFBA01"
                badColor: "#FFFF4957"
                downColor: "#FF4B4B4B"
                unknownColor: "#FF4B4B4B"
                iconColor: "#FFFFFFFF"
                barHeight: 10.908
                padding: 4
            }
        }

        // A text button without padding, at least 30 × 30.
        Item {
            id: leaveButton
            objectName: "classroomLeaveButton"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(30, leaveText.implicitWidth)
            height: Math.max(30, leaveText.implicitHeight)

            Accessible.role: Accessible.Button
            Accessible.name: leaveText.text
            Accessible.onPressAction: layout.controller.leave()

            Text {
                id: leaveText
                anchors.centerIn: parent
                text: I18n.t.classroom.layout.leaveConfirm
                font.pixelSize: 12
                color: "#FFCD4B34"
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                gesturePolicy: TapHandler.DragThreshold
                onTapped: layout.controller.leave()
            }
        }
    }

    Item {
        id: bodyItem
        objectName: "classroomLayoutBody"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
    }
}
