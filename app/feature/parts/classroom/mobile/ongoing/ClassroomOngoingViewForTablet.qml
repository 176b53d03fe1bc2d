import QtQuick
import Velmora.App

// The running session on a tablet: a row filling the view, the 286-px side
// panel (title pictures 214.5 and 193.05 wide, the participant cards, the
// toolbar) beside the role's content pane (the coach's in-window web app
// for the coach), both on the classroom background.
// No hiding controls; the toasts keep clear of the panel while it is shown.
Row {
    id: view
    objectName: "ongoingTabletView"

    required property ClassroomScope scope

    TabletOngoingViewController {
        id: controller
        objectName: "tabletOngoingViewController"
    }

    ClassroomOngoingSidePanel {
        width: controller.sidePanelWidth
        height: view.height
        scope: view.scope
        contentWidth: controller.sidePanelWidth
        titleZhWidth: 214.5
        titleEnWidth: 193.05
        toolbarSideMargin: 34
    }
    ClassroomBackground {
        objectName: "ongoingTabletContentPane"
        width: Math.max(0, view.width - controller.sidePanelWidth)
        height: view.height
        ClassroomOngoingContentView {
            anchors.fill: parent
            scope: view.scope
        }
        CoachContentPane {
            anchors.fill: parent
            scope: view.scope
        }
    }
}
