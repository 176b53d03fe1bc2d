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
    property var item
    property real horizontalMargin: 16
    property real verticalMargin: 14

    readonly property string kind: item ? item.kind : ""
    readonly property bool locked: item ? item.locked : false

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

        SettingsTabletTitle { width: parent.width; text: tile.item ? tile.item.title : "" }
        SettingsTabletTip {
            visible: tile.item ? tile.item.hasDescription : false
            width: parent.width
            text: tile.item ? tile.item.description : ""
        }
        Loader {
            active: tile.kind === "radioGroup"
            sourceComponent: SettingsTabletRadioGroup {
                item: tile.item
                onChosen: (value) => tile.itemChanged(tile.item.key, value)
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
            SettingsTabletTitle { width: parent.width; text: tile.item ? tile.item.title : "" }
            SettingsTabletTip {
                visible: tile.item ? tile.item.hasDescription : false
                width: parent.width
                text: tile.item ? tile.item.description : ""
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
            onTapped: tile.tapped(tile.item.key)
        }
    }

    Component {
        id: switchControl
        SettingsSwitch {
            objectName: "settingsSwitch-" + (tile.item ? tile.item.key : "")
            value: tile.item ? tile.item.value === true : false
            hasAction: !tile.locked
            accessibleName: tile.item ? tile.item.title : ""
            onToggled: (value) => tile.itemChanged(tile.item.key, value)
        }
    }
    Component {
        id: chevron
        Row {
            spacing: 4
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tile.item ? tile.item.trailingText : ""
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
