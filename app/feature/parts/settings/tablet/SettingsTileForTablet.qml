import QtQuick
import Velmora.App

// One item. A radio group: its title, its description (when any) and the
// options in a column. A switch or a navigation entry: a row with the title
// and description at the left and the switch (or a right chevron) at the
// end; only an unlocked navigation entry is tappable as a whole (it emits
// tapped()), a switch row reacts only through its switch.
Item {
    id: tile

    // A SettingsItemGadget.
    property var setting
    property real horizontalMargin: 16
    property real verticalMargin: 14

    readonly property string kind: setting ? setting.kind : ""
    readonly property bool locked: setting ? setting.locked : false

    signal itemChanged(string key, var value)
    signal tapped(string key)

    implicitHeight: (kind === "radioGroup" ? radioColumn.implicitHeight : row.implicitHeight) + 2 * verticalMargin

    Column {
        id: radioColumn
        visible: tile.kind === "radioGroup"
        x: tile.horizontalMargin
        y: tile.verticalMargin
        width: tile.width - 2 * tile.horizontalMargin
        spacing: 8

        SettingsTabletTitle { width: parent.width; text: tile.setting ? tile.setting.title : "" }
        SettingsTabletTip {
            visible: tile.setting ? tile.setting.hasDescription : false
            width: parent.width
            text: tile.setting ? tile.setting.description : ""
        }
        Loader {
            active: tile.kind === "radioGroup"
            sourceComponent: SettingsTabletRadioGroup {
                item: tile.setting
                onChosen: (value) => tile.itemChanged(tile.setting.key, value)
            }
        }
    }

    Item {
        id: row
        visible: tile.kind !== "radioGroup"
        x: tile.horizontalMargin
        y: tile.verticalMargin
        width: tile.width - 2 * tile.horizontalMargin
        implicitHeight: Math.max(texts.implicitHeight, trailing.height)

        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: trailing.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            SettingsTabletTitle { width: parent.width; text: tile.setting ? tile.setting.title : "" }
            SettingsTabletTip {
                visible: tile.setting ? tile.setting.hasDescription : false
                width: parent.width
                text: tile.setting ? tile.setting.description : ""
            }
        }

        Loader {
            id: trailing
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: tile.kind === "switch" ? switchControl : tile.kind === "navigation" ? chevron : null
        }

        TapHandler {
            enabled: tile.kind === "navigation" && !tile.locked
            onTapped: tile.tapped(tile.setting.key)
        }
    }

    Component {
        id: switchControl
        SettingsSwitch {
            objectName: "settingsSwitch-" + (tile.setting ? tile.setting.key : "")
            value: tile.setting ? tile.setting.value === true : false
            hasAction: !tile.locked
            accessibleName: tile.setting ? tile.setting.title : ""
            onToggled: (value) => tile.itemChanged(tile.setting.key, value)
        }
    }
    Component {
        id: chevron
        Row {
            spacing: 4
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tile.setting ? tile.setting.trailingText : ""
                visible: text !== ""
                color: "#FF8A99B3"
                font.pixelSize: 13
            }
            IconChevronRightVectorGraphic {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                color: "#FF8A99B3"
            }
        }
    }
}
