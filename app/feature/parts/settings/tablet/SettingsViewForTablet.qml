import QtQuick
import Velmora.App
import Velmora.I18n

// The tablet layout of a settings screen: a header with the centred title
// (and, with `showBackButton`, a back button at its left that emits
// backRequested()), then the section menu, a thin divider and the shown
// section's content in a vertical scroll area. Everything comes from the
// scope's catalog model and goes back to it: a menu tap selects its section
// (also the selected one), an item's change goes to changeItem.
Item {
    id: settingsView
    objectName: "settingsViewForTablet"

    required property SettingsScreenScope scope
    // A back button in the header; backRequested() when it is pressed.
    property bool showBackButton: false
    signal backRequested()

    readonly property SettingsCatalogModel model: scope ? scope.model : null

    Rectangle {
        anchors.fill: parent
        color: "#FF0A1630"
    }

    Item {
        id: header
        width: parent.width
        height: 56

        Item {
            objectName: "settingsBack"
            visible: settingsView.showBackButton
            x: 12
            width: 36
            height: 36
            anchors.verticalCenter: parent.verticalCenter

            Accessible.role: Accessible.Button
            Accessible.name: I18n.t.common.back
            Accessible.onPressAction: settingsView.backRequested()

            IconChevronRightVectorGraphic {
                anchors.centerIn: parent
                width: 20
                height: 20
                rotation: 180
                color: backHover.hovered ? "#FFFFFFFF" : "#FFD1D5DB"
            }
            HoverHandler {
                id: backHover
                cursorShape: Qt.PointingHandCursor
            }
            TapHandler {
                onTapped: settingsView.backRequested()
            }
        }

        Text {
            objectName: "settingsTitle"
            anchors.centerIn: parent
            text: I18n.t.settings.title
            color: "#FFFFFFFF"
            font.family: "PingFang SC"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: "#FF1B2B47"
        }
    }

    SettingsMenuViewForTablet {
        id: menu
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        sections: settingsView.model ? settingsView.model.sections : []
        selected: settingsView.model ? settingsView.model.selectedSection : ""
        onSelect: (name) => { if (settingsView.model) settingsView.model.selectSection(name) }
    }

    Rectangle {
        id: divider
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: menu.right
        width: 1
        color: "#FF1B2B47"
    }

    Flickable {
        id: scroll
        objectName: "settingsContentScroll"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.left: divider.right
        anchors.right: parent.right
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: content.implicitHeight + 48

        SettingsContentViewForTablet {
            id: content
            x: 24
            y: 24
            width: scroll.width - 48
            scope: settingsView.scope
            shown: settingsView.model ? settingsView.model.shownSection : null
            onItemChanged: (key, value) => { if (settingsView.model) settingsView.model.changeItem(key, value) }
        }
    }
}
