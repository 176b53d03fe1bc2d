import QtQuick
import QtQuick.Controls
import Velmora.App

// A settings screen of the main window: its own scope (section, user, device
// holder) around its layout, in the settings screens' typeface. The layout
// is made from `layout` and reaches the scope as `frame.scope`.
Control {
    id: frame
    // "" for none (training), else a section's name.
    property string initialSection: ""
    // null for none; "" kept.
    property var userId: null
    property Component layout: null
    readonly property SettingsViewScope scope: viewScope

    padding: 0
    font.family: "PingFang SC"

    SettingsViewScope {
        id: viewScope
        initialSection: frame.initialSection
        userId: frame.userId
    }

    contentItem: Loader {
        sourceComponent: frame.layout
    }
}
