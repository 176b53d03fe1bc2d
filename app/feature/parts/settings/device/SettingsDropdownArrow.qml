import QtQuick
import Velmora.App

// The drop-down's arrow: pointing down in the closed colour, turned up in
// the open colour while the menu is open.
SettingsDropdownArrowPainter {
    id: arrow

    property bool open: false
    property color closedColor: SettingsDeviceMetrics.arrowClosed
    property color openColor: SettingsDeviceMetrics.accent

    width: 10
    height: 6
    transformOrigin: Item.Center
    rotation: open ? 180 : 0
    color: open ? openColor : closedColor
}
