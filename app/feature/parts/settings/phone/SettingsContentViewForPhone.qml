import QtQuick
import Velmora.App

// The phone settings' main list, scrolling: for each section (the training
// one after the training notice) a card with its rows, then, when an item is
// locked, the strip saying greyed-out items are the system's, and last the
// reset button for training and devices together. A row's change comes out
// as itemChanged(key, value), a row's tap as itemTapped(key).
Flickable {
    id: list
    objectName: "settingsPhoneList"

    required property SettingsScreenScope scope
    // SettingsSectionGadget values.
    property var sections: []
    property bool hasLockedItem: false

    signal itemChanged(string key, var value)
    signal itemTapped(string key)

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    contentWidth: width
    contentHeight: column.implicitHeight + 8 + 24

    Column {
        id: column
        x: 16
        y: 8
        width: list.width - 32
        spacing: 14

        Repeater {
            // By count: a rebuilt list of the same shape keeps its views, so
            // switches and radio groups animate to their new values.
            model: list.sections.length
            delegate: Column {
                id: sectionView
                required property int index
                readonly property var section: list.sections[index]
                width: column.width
                spacing: 12

                Loader {
                    active: sectionView.section.section === "training"
                    visible: active
                    width: parent.width
                    sourceComponent: SettingsTrainingNotice {}
                }

                SettingsCardForPhone {
                    objectName: "settingsPhoneCard-" + sectionView.section.section
                    width: parent.width
                    title: sectionView.section.title
                    items: sectionView.section.items
                    onItemChanged: (key, value) => list.itemChanged(key, value)
                    onItemTapped: (key) => list.itemTapped(key)
                }

                // The gap after a section.
                Item {
                    width: 1
                    height: 2
                }
            }
        }

        Loader {
            active: list.hasLockedItem
            visible: active
            width: column.width
            sourceComponent: SettingsSystemManagedNotice {}
        }

        SettingsResetDefaultsButton {
            width: column.width
            scope: list.scope
            section: "phone"
        }
    }
}
