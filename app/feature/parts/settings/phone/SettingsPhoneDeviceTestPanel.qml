import QtQuick
import Velmora.App
import Velmora.I18n

// A device page's test: on a rounded box, its title, the description,
// "Output Level" with the level bar, and the test button: a pill 50 high
// across the box, outlined, filled while the test is off and clear while it
// runs, always enabled ("settingsTestButton-<type>", its `text`).
Rectangle {
    id: panel

    property string type
    property string title
    property string description
    property string buttonText
    property bool running: false
    property real level: 0
    // Lit segments of ten, worked out in C++.
    property int lit: 0

    signal pressed()

    implicitHeight: column.implicitHeight + 16 + 20
    height: implicitHeight
    radius: 12
    color: "#FF0F1F3B"

    Column {
        id: column
        x: 14
        y: 16
        width: panel.width - 28

        Text {
            width: column.width
            text: panel.title
            color: "#FFFFFFFF"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 10 }
        Text {
            width: column.width
            text: panel.description
            color: "#FF9CA3AF"
            font.pixelSize: 13
            lineHeight: 1.2
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: 20 }
        Text {
            width: column.width
            text: I18n.t.settings.device.outputLevel
            color: "#FFE5E7EB"
            font.pixelSize: 13
        }
        Item { width: 1; height: 10 }
        SettingsPhoneAudioLevelBar {
            objectName: "settingsMeter-" + panel.type
            width: column.width
            level: panel.level
            lit: panel.lit
        }
        Item { width: 1; height: 28 }

        Rectangle {
            id: button
            objectName: "settingsTestButton-" + panel.type
            readonly property string text: buttonLabel.text
            width: column.width
            height: 50
            radius: 25
            color: panel.running ? "transparent" : "#FF1E4B6E"
            border.width: 1
            border.color: SettingsDeviceMetrics.accent

            Accessible.role: Accessible.Button
            Accessible.name: buttonLabel.text
            Accessible.onPressAction: panel.pressed()

            Text {
                id: buttonLabel
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 32)
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                text: panel.buttonText
                color: "#FFFFFFFF"
                font.pixelSize: 15
                font.weight: Font.Medium
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: panel.pressed()
            }
        }
    }
}
