import QtQuick
import Velmora.App

// The running session's toolbar: by the role, the microphone, camera and
// screen-share toggles, and always "More Settings"; square buttons two to a
// row, 16 px apart.
Flow {
    id: view
    objectName: "ongoingToolbar"

    required property ClassroomScope scope

    readonly property real side: Math.max(0, (width - spacing) / 2)

    spacing: 16

    ToolbarController {
        id: toolbar
        objectName: "toolbarController"
        scope: view.scope
    }

    ClassroomToolbarButtonForTablet {
        objectName: "toolbarMicrophone"
        visible: toolbar.showMicrophone
        width: view.side
        height: view.side
        labelText: toolbar.microphoneLabel
        active: toolbar.microphoneOn
        pending: toolbar.microphonePending
        icon: Component {
            IconSwitcher {
                flag: toolbar.microphoneOn
                first: ClassroomToolbarButtonMicrophoneTabletVectorGraphic {}
                second: ClassroomToolbarButtonMicrophoneOffTabletVectorGraphic {}
            }
        }
        onTapped: toolbar.pressMicrophone()
    }
    ClassroomToolbarButtonForTablet {
        objectName: "toolbarCamera"
        visible: toolbar.showCamera
        width: view.side
        height: view.side
        labelText: toolbar.cameraLabel
        active: toolbar.cameraOn
        pending: toolbar.cameraPending
        icon: Component {
            IconSwitcher {
                flag: toolbar.cameraOn
                first: ClassroomToolbarButtonCameraTabletVectorGraphic {}
                second: ClassroomToolbarButtonCameraOffTabletVectorGraphic {}
            }
        }
        onTapped: toolbar.pressCamera()
    }
    ClassroomToolbarButtonForTablet {
        objectName: "toolbarScreenShare"
        visible: toolbar.showScreenShare
        width: view.side
        height: view.side
        labelText: toolbar.screenShareLabel
        active: toolbar.screenShareOn
        pending: toolbar.screenSharePending
        icon: Component {
            IconSwitcher {
                flag: toolbar.screenShareOn
                first: ClassroomToolbarButtonSharescreenTabletVectorGraphic {}
                second: ClassroomToolbarButtonSharescreenOffTabletVectorGraphic {}
            }
        }
        onTapped: toolbar.pressScreenShare()
    }
    ClassroomToolbarButtonForTablet {
        objectName: "toolbarMoreSettings"
        width: view.side
        height: view.side
        labelText: toolbar.moreSettingsLabel
        icon: Component {
            IconGearVectorGraphic {
                width: 20
                height: 20
                color: "#FFC3C3C3"
            }
        }
        onTapped: toolbar.pressMoreSettings()
    }
}
