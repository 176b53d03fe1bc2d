import QtQuick
import Velmora.App

// The phone toolbars' toggles in order, each only when the role may use it:
// microphone, camera, screen share, aligned on their bottom edges. When the
// role may share its screen the camera stands 8 higher than its neighbours.
Row {
    id: row

    required property PhoneToolbarController controller

    readonly property int count: (controller.showMicrophone ? 1 : 0) + (controller.showCamera ? 1 : 0)
                                 + (controller.showScreenShare ? 1 : 0)
    readonly property real cameraRaise: controller.showScreenShare ? 8 : 0

    height: count === 0 ? 0 : 70 + (controller.showCamera ? cameraRaise : 0)

    ClassroomToolbarButtonForPhone {
        objectName: "phoneToolbarMicrophone"
        visible: row.controller.showMicrophone
        y: row.height - height
        label: row.controller.microphoneLabel
        isPending: row.controller.microphonePending
        icon: Component {
            IconSwitcher {
                flag: row.controller.microphoneOn
                first: ClassroomToolbarButtonMicrophonePhoneVectorGraphic {}
                second: ClassroomToolbarButtonMicrophoneOffPhoneVectorGraphic {}
            }
        }
        onActivated: row.controller.pressMicrophone()
    }
    ClassroomToolbarButtonForPhone {
        objectName: "phoneToolbarCamera"
        visible: row.controller.showCamera
        y: row.height - height - row.cameraRaise
        label: row.controller.cameraLabel
        isPending: row.controller.cameraPending
        icon: Component {
            IconSwitcher {
                flag: row.controller.cameraOn
                first: ClassroomToolbarButtonCameraPhoneVectorGraphic {}
                second: ClassroomToolbarButtonCameraOffPhoneVectorGraphic {}
            }
        }
        onActivated: row.controller.pressCamera()
    }
    ClassroomToolbarButtonForPhone {
        objectName: "phoneToolbarScreenShare"
        visible: row.controller.showScreenShare
        y: row.height - height
        label: row.controller.screenShareLabel
        isPending: row.controller.screenSharePending
        icon: Component {
            IconSwitcher {
                flag: row.controller.screenShareOn
                first: ClassroomToolbarButtonSharescreenPhoneVectorGraphic {}
                second: ClassroomToolbarButtonSharescreenOffPhoneVectorGraphic {}
            }
        }
        onActivated: row.controller.pressScreenShare()
    }
}
