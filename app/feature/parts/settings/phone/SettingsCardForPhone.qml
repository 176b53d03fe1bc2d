import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.App

// A card of the phone settings: its title above a box with rounded corners
// that clips its rows, one row per item, a divider fading out towards both
// ends between two rows.
Column {
    id: card

    property string title
    // SettingsItemGadget values.
    property var items: []
    readonly property int rowCount: items.length

    signal itemChanged(string key, var value)
    signal itemTapped(string key)

    spacing: 10

    Text {
        objectName: "settingsPhoneCardTitle"
        width: card.width
        text: card.title
        color: "#FF9DB7D9"
        font.pixelSize: 14
        elide: Text.ElideRight
    }

    Rectangle {
        id: box
        width: card.width
        height: rows.implicitHeight
        radius: 12
        color: "#FF0F1F3B"
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: box.width
                height: box.height
                radius: 12
            }
        }

        Column {
            id: rows
            width: parent.width

            Repeater {
                model: card.items.length
                delegate: Column {
                    required property int index
                    width: rows.width

                    SettingsTileForPhone {
                        width: parent.width
                        setting: card.items[index]
                        onItemChanged: (key, value) => card.itemChanged(key, value)
                        onTapped: (key) => card.itemTapped(key)
                    }
                    SettingsPhoneDivider {
                        visible: index < card.items.length - 1
                        width: parent.width
                    }
                }
            }
        }
    }
}
