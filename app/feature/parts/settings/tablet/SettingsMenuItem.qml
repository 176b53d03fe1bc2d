import QtQuick
import Velmora.App

// One entry of the section menu: the section's icon and title; white on a
// highlighted background while selected, muted otherwise.
Item {
    id: entry
    objectName: "section-" + (section ? section.section : "")

    // A SettingsSectionGadget.
    property var section
    property bool selected: false
    signal tapped()

    readonly property color tint: selected ? "#FFFFFFFF" : "#FF9DB7D9"

    implicitHeight: Math.max(40, label.implicitHeight + 16)

    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: entry.tapped()

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: entry.selected ? "#1AFFFFFF" : hover.hovered ? "#0DFFFFFF" : "transparent"
    }

    Row {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        SettingsSectionIconView {
            anchors.verticalCenter: parent.verticalCenter
            icon: entry.section ? entry.section.icon : ""
            color: entry.tint
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: entry.width - 40
            text: entry.section ? entry.section.title : ""
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: entry.tint
            font.family: "PingFang SC"
            font.pixelSize: 14
        }
    }

    HoverHandler {
        id: hover
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: entry.tapped()
    }
}
