import QtQuick
import Velmora.App

// The section menu: a column 150 wide, one entry per section in order
// ("section-<name>", `selected` on the entry of `selected`). A tap on an
// entry emits select() with its section's name, also for the selected one.
Item {
    id: menu

    // SettingsSectionGadget values.
    property var sections: []
    property string selected

    signal select(string name)

    width: 150

    Column {
        x: 8
        y: 16
        width: parent.width - 16
        spacing: 4

        Repeater {
            // By count: a rebuilt list of the same length keeps its entries.
            model: menu.sections ? menu.sections.length : 0
            delegate: SettingsMenuItem {
                required property int index
                width: parent.width
                section: menu.sections[index]
                selected: section !== undefined && section.section === menu.selected
                onTapped: menu.select(section.section)
            }
        }
    }
}
