import QtQuick
import Velmora.App
import Velmora.I18n

// A section's footer: a thin divider, then an outlined "Reset to Defaults"
// button at the left that asks before resetting the section (see
// SettingsResetDefaultsController). Named "settingsReset-<section>".
Column {
    id: footer
    objectName: "settingsReset-" + section

    required property SettingsScreenScope scope
    required property string section

    spacing: 16

    SettingsResetDefaultsController {
        id: controller
        scope: footer.scope
        section: footer.section
    }

    Rectangle {
        width: footer.width
        height: 1
        color: "#FF243654"
    }

    Rectangle {
        id: button
        objectName: "settingsResetButton"
        readonly property bool hovered: hover.hovered
        readonly property bool pressed: tap.pressed && hover.hovered
        width: content.implicitWidth + 32
        height: 36
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: pressed ? "#FFB5D2F5" : hovered ? "#FF9DB7D9" : "#FF4B5563"

        Accessible.role: Accessible.Button
        Accessible.name: title.text
        Accessible.onPressAction: controller.press()

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            AppFIcon {
                anchors.verticalCenter: parent.verticalCenter
                size: 16
                color: "#FFD1D5DB"
                // A circular arrow turning back.
                icon: ({
                    name: "svg",
                    attributes: { xmlns: "http://www.w3.org/2000/svg", viewBox: "0 0 24 24", fill: "none" },
                    children: [
                        { name: "path", attributes: { d: "M4.5 12a7.5 7.5 0 1 0 2.2-5.3", stroke: "black", strokeWidth: "2",
                                                      strokeLinecap: "round" }, children: [] },
                        { name: "path", attributes: { d: "M4.5 3.5v4h4", stroke: "black", strokeWidth: "2",
                                                      strokeLinecap: "round", strokeLinejoin: "round" }, children: [] }
                    ]
                })
            }
            Text {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                text: I18n.t.settings.resetDefaults.title
                color: "#FFD1D5DB"
                font.family: "PingFang SC"
                font.pixelSize: 14
            }
        }

        HoverHandler {
            id: hover
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler {
            id: tap
            gesturePolicy: TapHandler.DragThreshold
            onTapped: controller.press()
        }
    }
}
