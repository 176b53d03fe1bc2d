import QtQuick
import Velmora.App

// The classroom's permission step (PermissionStepController drives it): the
// layout of the window's class in a vertical scroll view whose content is at
// least as tall as the view: the phone layout for phones, the tablet one on
// tablets and the desktop.
Item {
    id: view
    objectName: "classroomPermissionView"
    required property ClassroomScope scope
    // The devices the role does not use ("camera", "microphone").
    property var skippedDeviceTypes: []

    PermissionStepController {
        id: controller
        objectName: "permissionStepController"
        scope: view.scope
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, layout.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        ResponsiveBuilder {
            id: layout
            width: scroll.width
            height: scroll.contentHeight
            phone: phoneLayout
            tablet: tabletLayout
        }
    }

    Component {
        id: phoneLayout
        ClassroomPermissionViewForPhone {
            countdownSeconds: controller.countdownSeconds
            skippedDeviceTypes: view.skippedDeviceTypes
            deviceTypes: controller.deviceTypes
            statuses: controller.permission ? controller.permission.statuses : ({})
            onPermissionRequested: (device, status) => controller.requestPermission(device, status)
        }
    }

    Component {
        id: tabletLayout
        ClassroomPermissionViewForTablet {
            countdownSeconds: controller.countdownSeconds
            skippedDeviceTypes: view.skippedDeviceTypes
            deviceTypes: controller.deviceTypes
            statuses: controller.permission ? controller.permission.statuses : ({})
            onPermissionRequested: (device, status) => controller.requestPermission(device, status)
        }
    }
}
