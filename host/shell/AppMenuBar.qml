import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The application menu of the main window: its settings item and the update
// check. The settings item has a keyboard shortcut that works with the menu
// closed; Alt and the underlined letter open the menu.
MenuBar {
    id: bar
    objectName: "appMenuBar"

    // The application delegate: showPreferences() and checkForUpdates().
    required property QtObject appDelegate

    readonly property color barColor: "#1b1e24"
    readonly property color textColor: "#e6e8ec"
    readonly property color dimTextColor: "#9aa1ad"
    readonly property color highlightColor: "#2f3541"

    background: Rectangle {
        implicitHeight: 28
        color: bar.barColor
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: "#2a2e36"
        }
    }

    delegate: MenuBarItem {
        id: barItem
        leftPadding: 12
        rightPadding: 12
        contentItem: Text {
            text: barItem.text.replace("&", "")
            font: barItem.font
            color: bar.textColor
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            implicitWidth: 40
            implicitHeight: 28
            color: barItem.highlighted ? bar.highlightColor : "transparent"
        }
    }

    Menu {
        id: appMenu
        objectName: "appMenu"
        title: "&Velmora"
        width: 260

        background: Rectangle {
            implicitWidth: 260
            color: "#23272f"
            border.color: "#343a45"
            radius: 4
        }

        component AppMenuItem: MenuItem {
            id: menuItem
            property string shortcutText: ""
            implicitHeight: 30
            leftPadding: 12
            rightPadding: 14
            contentItem: RowLayout {
                spacing: 16
                Text {
                    Layout.fillWidth: true
                    text: menuItem.text
                    font: menuItem.font
                    color: bar.textColor
                    elide: Text.ElideRight
                }
                Text {
                    visible: menuItem.shortcutText.length > 0
                    text: menuItem.shortcutText
                    font: menuItem.font
                    color: bar.dimTextColor
                }
            }
            background: Rectangle {
                color: menuItem.highlighted ? bar.highlightColor : "transparent"
                radius: 3
            }
        }

        AppMenuItem {
            objectName: "settingsMenuItem"
            text: "Settings…"
            shortcutText: "Ctrl+,"
            onTriggered: bar.appDelegate.showPreferences()
        }
        MenuSeparator {
            contentItem: Rectangle {
                implicitHeight: 1
                color: "#343a45"
            }
        }
        AppMenuItem {
            objectName: "checkForUpdatesMenuItem"
            text: "Check for Updates…"
            onTriggered: bar.appDelegate.checkForUpdates()
        }
    }

    Shortcut {
        sequence: "Ctrl+,"
        context: Qt.WindowShortcut
        onActivated: bar.appDelegate.showPreferences()
    }
}
