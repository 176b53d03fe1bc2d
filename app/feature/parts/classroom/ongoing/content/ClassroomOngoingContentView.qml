import QtQuick
import Velmora.App

// The content pane of the running session, by the viewer's role: the
// learner's pane for a learner, a guardian or an inspector (through the
// layout switch: the phone pane on phones, the tablet pane on tablets and
// the desktop), the consultant's pane for a consultant, nothing for the
// coach.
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
            phone: Component {
                ClassroomOngoingContentStudentViewForPhone {
                    model: content
                }
            }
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
