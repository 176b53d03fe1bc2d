import QtQuick
import Velmora.App

// The phone layout of a settings screen (SettingsPhoneController): under
// its header the main list of setting cards, one device type's page or the
// upload-log page; with showDeviceSettings the list has the device cards.
// The header's back button closes the open page, else emits
// backRequested() (the dialog closes, the route goes back).
Item {
    id: phone
    objectName: "settingsViewForPhone"

    required property SettingsScreenScope scope
    property bool showDeviceSettings: false
    readonly property SettingsPhoneController controller: viewController

    signal backRequested()

    SettingsPhoneController {
        id: viewController
        scope: phone.scope
        showDeviceSettings: phone.showDeviceSettings
        onLeaveRequested: phone.backRequested()
    }

    Rectangle {
        anchors.fill: parent
        color: "#FF0A1630"
    }

    SettingsPhoneHeader {
        id: header
        width: parent.width
        title: viewController.title
        onBack: viewController.back()
    }

    // A page change makes its content anew: the list opens at its top.
    Loader {
        id: content
        objectName: "settingsPhoneContent"
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        sourceComponent: viewController.page === "uploadLog" ? uploadLogPage
                       : viewController.page === "device" ? devicePage : mainList
    }

    Component {
        id: mainList
        SettingsContentViewForPhone {
            scope: phone.scope
            sections: viewController.sections
            hasLockedItem: viewController.hasLockedItem
            onItemChanged: (key, value) => viewController.changeItem(key, value)
            onItemTapped: (key) => viewController.tapItem(key)
        }
    }
    Component {
        id: devicePage
        SettingsPhoneDeviceDetailView {
            scope: phone.scope
            type: viewController.deviceType
        }
    }
    Component {
        id: uploadLogPage
        SettingsUploadLogPanelViewForPhone {
            scope: phone.scope
        }
    }
}
