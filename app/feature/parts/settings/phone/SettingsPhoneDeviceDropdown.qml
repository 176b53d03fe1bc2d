import QtQuick
import QtQuick.Controls
import Velmora.App
import Velmora.I18n

// A device page's drop-down field, 58 high: the selected option's label (or
// "Default Device 1" without one; dim while the device is forced) and a
// spinner while the options load, else the arrow, turned up in the accent
// colour while the menu is open. A tap opens the menu (openMenu) unless the
// device is forced.
Item {
    id: dropdown

    // SettingsPhoneDeviceData
    property var deviceData
    readonly property bool selectable: !!deviceData && deviceData.enabled
    readonly property bool loading: !!deviceData && deviceData.isLoadingOptions
    readonly property string text: label.text
    // The menu is open.
    property bool open: false
    readonly property Item menuItem: menu.contentItem

    signal chosen(string id)

    implicitHeight: 58
    height: 58

    // Opens the menu 8 below the field, as wide as it: not while the device
    // is forced, the menu is open or the options load, nor without options
    // or a place on the screen.
    function openMenu() {
        const overlay = Overlay.overlay
        if (!deviceData || !deviceData.enabled || open || deviceData.isLoadingOptions
                || deviceData.options.length === 0 || !overlay || !field.Window.window)
            return
        const corner = field.mapToItem(overlay, 0, 0)
        menu.options = deviceData.options
        menu.selectedId = deviceData.selectedId
        menu.chosenId = null
        menu.x = corner.x
        menu.y = corner.y + field.height + 8
        menu.width = field.width
        dropdown.open = true
        menu.open()
    }

    Rectangle {
        id: field
        anchors.fill: parent
        radius: 10
        color: "#FF1B2B47"
        border.width: 1
        border.color: dropdown.open ? SettingsDeviceMetrics.accent : "#FF2E4266"

        Text {
            id: label
            objectName: "settingsDropdownText"
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: trailing.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: dropdown.deviceData && dropdown.deviceData.selectedId !== null
                  ? dropdown.deviceData.selectedLabel : I18n.t.settings.device.defaultDevice1
            color: dropdown.selectable ? "#FFE5E7EB" : "#FF6B7280"
            font.pixelSize: 14
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Item {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: dropdown.loading ? 16 : 14
            height: dropdown.loading ? 16 : 8

            Spinner {
                objectName: "settingsDropdownSpinner"
                visible: dropdown.loading
                anchors.centerIn: parent
                size: 16
                color: SettingsDeviceMetrics.accent
            }
            SettingsDropdownArrow {
                objectName: "settingsDropdownArrow"
                visible: !dropdown.loading
                anchors.centerIn: parent
                width: 14
                height: 8
                open: dropdown.open
            }
        }

        HoverHandler {
            cursorShape: dropdown.selectable ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
        TapHandler {
            enabled: dropdown.selectable
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: dropdown.openMenu()
        }
    }

    Popup {
        id: menu

        property var options: []
        property var selectedId: null
        // The option chosen in this opening; null: closed without a choice.
        property var chosenId: null

        parent: Overlay.overlay
        padding: 0
        modal: false
        dim: false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        background: Rectangle {
            radius: 4
            color: "#FF1B2B47"
        }
        // Rows placed by index: the menu has its full height at once.
        contentItem: Item {
            objectName: "settingsDropdownMenu"
            implicitWidth: menu.width
            implicitHeight: menu.options.length * 54

            Repeater {
                model: menu.options

                Item {
                    required property int index
                    required property var modelData
                    objectName: "settingsDropdownOption-" + index
                    readonly property bool shown: modelData.id === menu.selectedId
                    y: index * 54
                    width: menu.width
                    height: 54

                    Text {
                        anchors.left: parent.left
                        anchors.leftMargin: 14
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        color: parent.shown ? SettingsDeviceMetrics.accent : "#FFE5E7EB"
                        font.pixelSize: 14
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }

                    TapHandler {
                        gesturePolicy: TapHandler.ReleaseWithinBounds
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
