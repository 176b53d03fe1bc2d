import QtQuick
import Velmora.App
import Velmora.I18n

// The phone classroom header, back to front: a dark navy band as wide as the
// header and width ÷ (1943/646) tall (at most 1000), anchored to the bottom
// and cut off above the top; along the bottom edge a 12-px strip with the
// falling arc line; then, below the top inset, one row: the settings button
// on the left, the logo over the training clock (the product title while the
// training has not started) in the middle, Leave on the right. Touches on
// the header stay there, apart from those on the arc's strip.
Item {
    id: header
    objectName: "classroomPhoneHeader"

    // The training clock and Leave.
    required property ClassroomLayoutController controller
    // The top safe-area inset (none on this platform's windows).
    property real topInset: 0
    signal settings()

    readonly property real rowHeight: 52
    readonly property real arcHeight: 12

    implicitHeight: topInset + rowHeight + arcHeight
    clip: true

    Rectangle {
        objectName: "classroomPhoneHeaderBackground"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: Math.min(1000, header.width / (1943 / 646))
        color: "#FF0A1A3C"
    }

    // The header takes the touches on it (the ongoing view lies below it);
    // the arc's strip lets them through.
    MouseArea {
        objectName: "classroomPhoneHeaderTouchArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.max(0, header.height - header.arcHeight)
    }

    ClassroomArcBorder {
        objectName: "classroomPhoneHeaderArc"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: header.arcHeight
        isUpward: false
    }

    Item {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        y: header.topInset
        height: header.rowHeight

        // A bare icon button, always enabled.
        Item {
            id: settingsButton
            objectName: "classroomPhoneSettingsButton"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            width: 48
            height: 48

            Accessible.role: Accessible.Button
            Accessible.name: I18n.t.settings.title
            Accessible.onPressAction: header.settings()

            ClassroomSettingsHollowVectorGraphic {
                anchors.centerIn: parent
                width: 21
                height: 21
                color: "#FFFFFFFF"
            }
            TapHandler {
                gesturePolicy: TapHandler.WithinBounds
                onTapped: header.settings()
            }
        }

        Column {
            id: centre
            objectName: "classroomPhoneHeaderCentre"
            anchors.centerIn: parent
            spacing: 8

            VelmoLogoImage {
                objectName: "classroomPhoneLogo"
                anchors.horizontalCenter: parent.horizontalCenter
                height: 14
                width: sourceSize.height > 0 ? 14 * sourceSize.width / sourceSize.height : 0
                fillMode: Image.PreserveAspectFit
            }
            // The training clock, white, 14 px, medium.
            TabularDigitsText {
                objectName: "classroomPhoneClock"
                font.pixelSize: 14
                font.weight: Font.Medium
                anchors.horizontalCenter: parent.horizontalCenter
                visible: header.controller.elapsed !== ""
                text: header.controller.elapsed
            }
            Text {
                objectName: "classroomPhoneTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: header.controller.elapsed === ""
                text: I18n.t.classroom.layout.appTitle
                color: "#FFFFFFFF"
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }

        // A text button, always enabled.
        Item {
            id: leaveButton
            objectName: "classroomLeaveButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: leaveText.implicitWidth + 24
            height: 40

            Accessible.role: Accessible.Button
            Accessible.name: leaveText.text
            Accessible.onPressAction: header.controller.leave()

            Text {
                id: leaveText
                anchors.centerIn: parent
                text: I18n.t.classroom.layout.leaveConfirm
                color: "#FFFF5B5B"
                font.pixelSize: 15
            }
            TapHandler {
                gesturePolicy: TapHandler.WithinBounds
                onTapped: header.controller.leave()
            }
        }
    }
}
