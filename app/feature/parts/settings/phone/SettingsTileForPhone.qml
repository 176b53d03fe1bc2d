import QtQuick
import Velmora.App

// One row of a phone settings card, at least 53.5 high with margins of 14 by
// 12: the item's title taking the free width (with the tip button 6 to its
// right when the item has a description), 12 of space, then its control: a
// navigation item's trailing value, a radio group's segments, else the
// switch. Only a navigation row that is not locked is tappable as a whole
// (tapped()); other rows react only through their controls.
Item {
    id: tile
    objectName: "settingsPhoneTile-" + key

    // A SettingsItemGadget.
    property var setting
    readonly property string kind: setting ? setting.kind : ""
    readonly property string key: setting ? setting.key : ""
    readonly property bool locked: setting ? setting.locked : false
    readonly property string trailingText: setting ? setting.trailingText : ""
    readonly property bool tappable: kind === "navigation" && !locked

    signal itemChanged(string key, var value)
    signal tapped(string key)

    implicitHeight: Math.max(53.5, Math.max(lead.implicitHeight, control.height) + 24)
    height: implicitHeight

    Item {
        id: lead
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, tile.width - 28 - control.width - 12)
        implicitHeight: Math.max(title.implicitHeight, tip.visible ? tip.height : 0)
        height: implicitHeight

        Text {
            id: title
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, lead.width - (tip.visible ? tip.width + 6 : 0)))
            text: tile.setting ? tile.setting.title : ""
            color: "#FFE5E7EB"
            font.pixelSize: 14
            wrapMode: Text.Wrap
        }
        SettingsTipButton {
            id: tip
            visible: tile.setting ? tile.setting.hasDescription : false
            anchors.left: title.right
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            text: tile.setting ? tile.setting.description : ""
        }
    }

    Loader {
        id: control
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: tile.kind === "navigation" ? navigationValue
                       : tile.kind === "radioGroup" ? radioGroup
                       : tile.kind === "switch" ? switchControl : null
    }

    HoverHandler {
        enabled: tile.tappable
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        enabled: tile.tappable
        gesturePolicy: TapHandler.ReleaseWithinBounds
        onTapped: tile.tapped(tile.key)
    }

    Component {
        id: switchControl
        SettingsSwitch {
            objectName: "settingsSwitch-" + tile.key
            value: tile.setting ? tile.setting.value === true : false
            hasAction: !tile.locked
            accessibleName: tile.setting ? tile.setting.title : ""
            onToggled: (value) => tile.itemChanged(tile.key, value)
        }
    }
    Component {
        id: radioGroup
        SettingsPhoneRadioGroup {
            item: tile.setting
            onChosen: (value) => tile.itemChanged(tile.key, value)
        }
    }
    Component {
        id: navigationValue
        SettingsPhoneNavigationValue {
            text: tile.trailingText
        }
    }
}
