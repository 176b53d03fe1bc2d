import QtQuick
import Velmora.App

// The running session on the desktop: the 317-px side panel (title,
// participant cards, toolbar) and, for every role but the coach, the role's
// content pane right of it. The coach's panel fills the main window; above
// it the training window's set-up follows the pane rectangle.
Item {
    id: frame
    objectName: "ongoingDesktopFrame"

    required property ClassroomScope scope

    DesktopOngoingFrameController {
        id: controller
        objectName: "ongoingFrameController"
        scope: frame.scope
    }

    // Loads a view of another part of the screen by its type name; nothing
    // when the app has no such type.
    component NamedView: Loader {
        property string typeName
        property var initialProperties: ({})
        Component.onCompleted: {
            const url = frame.scope.viewUrl(typeName);
            if (url.toString() !== "")
                setSource(url, initialProperties);
        }
    }

    component SidePanel: ClassroomOngoingSidePanel {
        scope: frame.scope
        contentWidth: controller.sidePanelWidth
        titleZhWidth: 237.75
        titleEnWidth: 213.975
        toolbarSideMargin: 32
    }

    Loader {
        anchors.fill: parent
        sourceComponent: controller.isCoach ? coachLayout : otherLayout
    }

    Component {
        id: coachLayout
        Item {
            SidePanel {
                anchors.fill: parent
            }
            NamedView {
                id: setup
                objectName: "trainingWindowSetup"
                anchors.fill: parent
                typeName: "ClassroomOngoingTrainingWindowSetupViewForDesktop"
                initialProperties: ({scope: frame.scope, layoutRevision: controller.layoutRevision,
                                     paneRect: controller.paneRect})
            }
            // A later rectangle reaches the set-up view as it comes.
            Binding {
                target: setup.item
                property: "paneRect"
                value: controller.paneRect
                when: setup.item !== null
            }
        }
    }

    Component {
        id: otherLayout
        Row {
            SidePanel {
                width: controller.sidePanelWidth
                height: parent.height
            }
            ClassroomBackground {
                objectName: "ongoingFrameContentPane"
                width: Math.max(0, parent.width - controller.sidePanelWidth)
                height: parent.height
                NamedView {
                    objectName: "ongoingContent"
                    anchors.fill: parent
                    typeName: "ClassroomOngoingContentView"
                    initialProperties: ({scope: frame.scope})
                }
            }
        }
    }
}
