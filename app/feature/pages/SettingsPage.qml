import QtQuick
import Velmora.App

// The page of the route "/settings": the settings screen once the page has
// built its view (`page.view`, a SettingsView), else the interim page of the
// route. The screen's own layouts are not in place yet: its view shows the
// interim page too.
Item {
    id: settingsPage
    required property QtObject page

    component Interim: RoutePage {
        anchors.fill: parent
        page: settingsPage.page
    }

    Loader {
        anchors.fill: parent
        active: settingsPage.page !== null && settingsPage.page.view !== null
        sourceComponent: Item {
            objectName: "settingsRouteView"
            readonly property QtObject view: settingsPage.page ? settingsPage.page.view : null
            Interim {}
        }
    }
    Loader {
        anchors.fill: parent
        active: settingsPage.page !== null && settingsPage.page.view === null
        sourceComponent: Interim {}
    }
}
