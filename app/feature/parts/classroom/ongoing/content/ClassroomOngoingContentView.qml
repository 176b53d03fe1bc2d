import QtQuick
import Velmora.App

// The content pane right of the side panel, by the viewer's role: the
// learner's pane for a learner, a guardian or an inspector (through the
// layout switch; the desktop takes the tablet layout), the consultant's pane
// for a consultant, nothing for the coach.
Item {
    id: view
    objectName: "ongoingContentView"

    required property ClassroomScope scope

    ContentPaneModel {
        id: content
        objectName: "contentPaneModel"
        scope: view.scope
    }

    Loader {
        objectName: "ongoingContentPane"
        anchors.fill: parent
        sourceComponent: content.pane === "learner" ? learnerPane
                         : content.pane === "consultant" ? consultantPane : null
    }

    Component {
        id: learnerPane
        ResponsiveBuilder {
            tablet: Component {
                ClassroomOngoingContentStudentViewForTablet {
                    model: content
                }
            }
        }
    }
    Component {
        id: consultantPane
        ClassroomOngoingContentConsultantView {
            model: content
        }
    }
}
