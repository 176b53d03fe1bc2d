import QtQuick
import Velmora.App

// The shown section's content ("settingsSection", `section` = its name), in
// order: the training warning (training only); a card with the section's
// panel (device: the device panel, uploadLog: the upload-log panel) or else
// its items, and for training, when an item is locked, the strip saying
// greyed-out items are the system's; the section's reset footer, when it has
// one. An item's change comes out as itemChanged(key, value).
Column {
    id: content
    objectName: "settingsSection"

    required property SettingsScreenScope scope
    // The SettingsSectionGadget shown; null while there is none.
    property var shown: null
    readonly property string section: shown ? shown.section : ""
    readonly property var items: shown ? shown.items : []
    readonly property bool hasLockedItem: {
        for (let i = 0; i < items.length; ++i)
            if (items[i].locked) return true
        return false
    }

    signal itemChanged(string key, var value)

    spacing: 16

    Loader {
        active: content.section === "training"
        visible: active
        width: content.width
        sourceComponent: SettingsTrainingNotice {}
    }

    SettingsCardForTablet {
        width: content.width

        Loader {
            id: body
            width: parent.width
            sourceComponent: content.section === "device" ? devicePanel
                           : content.section === "uploadLog" ? uploadLogPanel : sectionItems
        }

        Loader {
            active: content.section === "training" && content.hasLockedItem
            visible: active
            width: parent.width
            sourceComponent: SettingsSystemManagedNotice {}
        }
    }

    Loader {
        id: footer
        active: content.section === "training" || content.section === "device"
        visible: active
        width: content.width
        sourceComponent: SettingsResetDefaultsButton {
            scope: content.scope
            section: content.section
        }
    }

    Component {
        id: sectionItems
        SettingsTabletItems {
            items: content.items
            onItemChanged: (key, value) => content.itemChanged(key, value)
        }
    }
    Component {
        id: devicePanel
        SettingsDevicePanelViewForTablet { scope: content.scope }
    }
    Component {
        id: uploadLogPanel
        SettingsUploadLogPanelViewForTablet { scope: content.scope }
    }
}
