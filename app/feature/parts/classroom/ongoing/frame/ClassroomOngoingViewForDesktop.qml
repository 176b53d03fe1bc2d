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

    component SidePanel: ClassroomBackground {
        id: panel
        objectName: "ongoingSidePanel"

        Item {
            id: title
            objectName: "ongoingTitle"
            width: panel.width
            height: 70

            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.verticalCenter: parent.verticalCenter
                anchors.verticalCenterOffset: 5
                spacing: 12
                ClassroomOngoingTitleZhVectorGraphic {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 237.75
                }
                ClassroomOngoingTitleEnVectorGraphic {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 213.975
                }
            }
        }

        Flickable {
            id: scroller
            objectName: "ongoingSidePanelScroll"
            y: title.height
            width: panel.width
            height: Math.max(0, panel.height - title.height)
            clip: true
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            contentWidth: width
            contentHeight: column.height

            Item {
                id: column
                objectName: "ongoingSidePanelContent"
                x: Math.max(0, (scroller.width - width) / 2)
                width: controller.sidePanelWidth
                height: Math.max(scroller.height, cards.y + cards.height + 12 + toolbar.height + 12 + 32)

                ClassroomOngoingScreenViewForTablet {
                    id: cards
                    x: 42
                    y: 24
                    width: column.width - 84
                    scope: frame.scope
                }
                ClassroomOngoingToolbarViewForTablet {
                    id: toolbar
                    x: 32
                    y: column.height - 32 - height
                    width: column.width - 64
                    scope: frame.scope
                }
            }
        }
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
