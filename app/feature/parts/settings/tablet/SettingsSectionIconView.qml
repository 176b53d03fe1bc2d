import QtQuick
import Velmora.App

// A section's icon (20 × 20) by its name, tinted with `color`.
Item {
    id: iconView

    // "training", "device" or "uploadLog".
    property string icon
    property color color: "#FFFFFFFF"

    implicitWidth: 20
    implicitHeight: 20

    Loader {
        anchors.fill: parent
        sourceComponent: iconView.icon === "device" ? deviceIcon
                       : iconView.icon === "uploadLog" ? uploadLogIcon
                       : iconView.icon === "training" ? trainingIcon : null
    }

    Component {
        id: trainingIcon
        SettingsTrainingVectorGraphic { color: iconView.color }
    }
    Component {
        id: deviceIcon
        SettingsDeviceVectorGraphic { color: iconView.color }
    }
    Component {
        id: uploadLogIcon
        SettingsUploadLogVectorGraphic { color: iconView.color }
    }
}
