import QtQuick
import QtQuick.Controls
import Velmora.App

// A device drop-down: a dark field 44 high with the shown option's label and
// the arrow; a tap on a tappable field opens the option menu on the window's
// overlay, below the field or, when it does not fit there, above it.
Item {
    id: dropdown

    // SettingsDeviceEntryData
    property var entry: null
    // The option menu is open.
    property bool open: false
    readonly property var shownId: entry ? entry.shownId : null
    readonly property string text: entry ? entry.shownLabel : ""
    readonly property bool tappable: !!entry && entry.tappable
    readonly property Item menuItem: menu.contentItem

    signal chosen(string id)

    implicitHeight: SettingsDeviceMetrics.fieldHeight
    height: SettingsDeviceMetrics.fieldHeight

    // Options reloading under an open menu: the flag goes (the menu stays).
    onEntryChanged: if (open && entry && entry.isLoadingOptions) open = false

    function showOptionsMenu() {
        const overlay = Overlay.overlay
        if (!overlay || !field || !entry) return
        const corner = field.mapToItem(overlay, 0, 0)
        const options = entry.options
        menu.options = options
        menu.shownId = dropdown.shownId
        menu.chosenId = null
        menu.x = corner.x
        menu.y = SettingsDeviceMetrics.menuTop(corner.y, field.height, overlay.height, options.length)
        menu.width = field.width
        dropdown.open = true
        menu.open()
    }

    Rectangle {
        id: field
        anchors.fill: parent
        radius: 8
        color: SettingsDeviceMetrics.field
        border.width: 1
        border.color: dropdown.open ? SettingsDeviceMetrics.accent : SettingsDeviceMetrics.fieldBorder

        Text {
            objectName: "settingsDropdownText"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: arrow.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: dropdown.text
            color: dropdown.tappable ? SettingsDeviceMetrics.text : SettingsDeviceMetrics.dimText
            font.pixelSize: 14
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        SettingsDropdownArrow {
            id: arrow
            objectName: "settingsDropdownArrow"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            open: dropdown.open
        }

        HoverHandler {
            enabled: dropdown.tappable
            cursorShape: Qt.PointingHandCursor
        }

        TapHandler {
            enabled: dropdown.tappable
            gesturePolicy: TapHandler.DragThreshold
            onTapped: dropdown.showOptionsMenu()
        }
    }

    Popup {
        id: menu

        property var options: []
        property var shownId: null
        // The option chosen in this opening; null: closed without a choice.
        property var chosenId: null

        parent: Overlay.overlay
        padding: 0
        modal: false
        dim: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 8
            color: SettingsDeviceMetrics.menu
        }
        // Rows placed by index: the menu has its full height at once.
        contentItem: Item {
            objectName: "settingsDropdownMenu"
            implicitWidth: menu.width
            implicitHeight: menu.options.length * SettingsDeviceMetrics.rowHeight

            Repeater {
                model: menu.options

                Item {
                    required property int index
                    required property var modelData
                    objectName: "settingsDropdownOption-" + index
                    readonly property bool shown: modelData.id === menu.shownId
                    y: index * SettingsDeviceMetrics.rowHeight
                    width: menu.width
                    height: SettingsDeviceMetrics.rowHeight

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        color: parent.shown ? SettingsDeviceMetrics.accent : SettingsDeviceMetrics.text
                        font.pixelSize: 14
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }

                    TapHandler {
                        onTapped: {
                            menu.chosenId = modelData.id
                            menu.close()
                        }
                    }
                }
            }
        }

        onClosed: {
            const id = chosenId
            chosenId = null
            dropdown.open = false
            if (id !== null) dropdown.chosen(id)
        }
    }
}
