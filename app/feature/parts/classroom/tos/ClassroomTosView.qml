import QtQuick
import Velmora.App

// The terms step: a green busy ring while the terms load (or while a user
// who accepted them already moves on), then the layout of the window's class
// (the phone one for phones, the tablet one on tablets and the desktop). The
// logic lives in TosStepController.
Item {
    id: view
    objectName: "classroomTosView"
    required property ClassroomScope scope

    TosStepController {
        id: controller
        objectName: "tosStepController"
        scope: view.scope
    }

    readonly property bool ready: !controller.isLoading && controller.hasContent

    Spinner {
        objectName: "tosLoading"
        anchors.centerIn: parent
        visible: !view.ready
        color: "#FF4CC793"
    }

    ResponsiveBuilder {
        anchors.fill: parent
        active: view.ready
        phone: Component {
            ClassroomTosViewForPhone {
                content: controller.content
                hasReachedEnd: controller.hasReachedEnd
                isChecked: controller.isChecked
                onReachedEnd: controller.reachEnd()
                onCheckedChanged: checked => controller.setChecked(checked)
                onAgree: controller.agree()
                onDecline: controller.decline()
            }
        }
        tablet: Component {
            ClassroomTosViewForTablet {
                content: controller.content
                hasReachedEnd: controller.hasReachedEnd
                isChecked: controller.isChecked
                onReachedEnd: controller.reachEnd()
                onCheckedChanged: checked => controller.setChecked(checked)
                onAgree: controller.agree()
                onDecline: controller.decline()
            }
        }
    }
}
