import QtQuick

// Two icons stacked and centred, one shown: `first` while `flag` is set,
// `second` otherwise. Both stay laid out, so the size never changes with the
// flag. Each is a Component or an Item.
Item {
    id: switcher

    property bool flag: false
    property var first: null
    property var second: null

    implicitWidth: Math.max(firstSlot.implicitWidth, secondSlot.implicitWidth)
    implicitHeight: Math.max(firstSlot.implicitHeight, secondSlot.implicitHeight)

    component Slot: Item {
        id: slot
        property var icon: null
        property Item shown: icon instanceof Item ? icon : (loader.item || null)
        implicitWidth: shown ? shown.implicitWidth || shown.width : 0
        implicitHeight: shown ? shown.implicitHeight || shown.height : 0
        anchors.centerIn: parent
        onIconChanged: {
            if (icon instanceof Item) {
                icon.parent = slot
                icon.anchors.centerIn = slot
            }
        }
        Loader {
            id: loader
            anchors.centerIn: parent
            sourceComponent: slot.icon instanceof Component ? slot.icon : null
        }
    }

    Slot {
        id: firstSlot
        objectName: "iconSwitcherFirst"
        icon: switcher.first
        opacity: switcher.flag ? 1 : 0
    }
    Slot {
        id: secondSlot
        objectName: "iconSwitcherSecond"
        icon: switcher.second
        opacity: switcher.flag ? 0 : 1
    }
}
