import QtQuick
import Velmora.App

// The page of the route "/": the home screen once the page has built its
// view, else the interim page of the route.
Item {
    id: homePage
    required property QtObject page

    Loader {
        anchors.fill: parent
        active: homePage.page !== null && homePage.page.view !== null
        sourceComponent: HomeView {
            view: homePage.page.view
        }
    }
    Loader {
        anchors.fill: parent
        active: homePage.page !== null && homePage.page.view === null
        sourceComponent: RoutePage {
            page: homePage.page
        }
    }
}
