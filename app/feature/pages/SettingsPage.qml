import QtQuick
import Velmora.App

// The page of the route "/settings": the settings screen once the page has
// built its view (`page.view`, a SettingsView), else the interim page of the
// route. The screen's back button leaves the page (page.goBack()).
Item {
    id: settingsPage
    required property QtObject page

    Loader {
        anchors.fill: parent
        active: settingsPage.page !== null && settingsPage.page.view !== null
        sourceComponent: SettingsRouteView {
            view: settingsPage.page ? settingsPage.page.view : null
            onBackRequested: if (settingsPage.page) settingsPage.page.goBack()
        }
    }
    Loader {
        anchors.fill: parent
        active: settingsPage.page !== null && settingsPage.page.view === null
        sourceComponent: RoutePage {
            page: settingsPage.page
        }
    }
}
