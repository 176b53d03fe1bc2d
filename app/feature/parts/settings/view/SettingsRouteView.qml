import QtQuick
import Velmora.App

// The screen of the route "/settings" (its view: a SettingsView): the
// route's scope around the layout of the window's class, each with its back
// button; backRequested() when it is pressed.
Item {
    id: routeView
    objectName: "settingsRouteView"
    required property QtObject view
    signal backRequested()

    SettingsViewScopeFrame {
        id: frame
        anchors.fill: parent
        initialSection: routeView.view ? routeView.view.initialSection : ""
        userId: routeView.view ? routeView.view.userId : null
        layout: ResponsiveBuilder {
            phone: Component {
                SettingsViewForPhone {
                    scope: frame.scope
                    showDeviceSettings: false
                    onBackRequested: routeView.backRequested()
                }
            }
            tablet: Component {
                SettingsViewForTablet {
                    scope: frame.scope
                    showBackButton: routeView.view ? routeView.view.showBackButton : true
                    onBackRequested: routeView.backRequested()
                }
            }
            desktop: Component {
                SettingsViewForDesktop {
                    scope: frame.scope
                    showBackButton: routeView.view ? routeView.view.showBackButton : true
                    onBackRequested: routeView.backRequested()
                }
            }
        }
    }
}
