import QtQuick
import Velmora.App

// A section's items in order: each run of consecutive switches in one
// bordered box (a thin divider between its rows), every other item a tile
// of its own; a larger gap after a box than after a tile.
Column {
    id: itemsView

    // SettingsItemGadget values.
    property var items: []
    readonly property var groups: SettingsTabletLayout.itemGroups(items)

    signal itemChanged(string key, var value)

    Repeater {
        // By count (here and below): a rebuilt list of the same shape keeps
        // its views, so a switch can animate to its new value.
        model: itemsView.groups.length
        delegate: Item {
            id: groupView
            required property int index
            readonly property var group: itemsView.groups[index]
            readonly property bool last: index === itemsView.groups.length - 1
            width: itemsView.width
            height: (group.switchBox ? box.height : tile.height) + (last ? 0 : group.switchBox ? 24 : 16)

            Rectangle {
                id: box
                visible: groupView.group.switchBox
                width: parent.width
                height: visible ? rows.implicitHeight : 0
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: "#FF243654"

                Column {
                    id: rows
                    x: 16
                    width: parent.width - 32
                    Repeater {
                        model: groupView.group.switchBox ? groupView.group.count : 0
                        delegate: Column {
                            required property int index
                            width: rows.width
                            SettingsTileForTablet {
                                width: parent.width
                                setting: itemsView.items[groupView.group.first + index]
                                horizontalMargin: 0
                                onItemChanged: (key, value) => itemsView.itemChanged(key, value)
                            }
                            Rectangle {
                                visible: index < groupView.group.count - 1
                                width: parent.width
                                height: 1
                                color: "#FF243654"
                            }
                        }
                    }
                }
            }

            Loader {
                id: tile
                active: !groupView.group.switchBox
                width: parent.width
                height: item ? item.implicitHeight : 0
                sourceComponent: SettingsTileForTablet {
                    setting: itemsView.items[groupView.group.first]
                    onItemChanged: (key, value) => itemsView.itemChanged(key, value)
                }
            }
        }
    }
}
