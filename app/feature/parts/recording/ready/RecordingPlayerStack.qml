import QtQuick
import Velmora.App

// Every player of a perspective, all mounted, only the active ready one
// visible (the others neither painted nor hit-tested); under them the
// placeholder while no entry is active, or the error placeholder while the
// active one is not ready. `model` is a RecordingStackModel.
Item {
    id: stack
    required property QtObject model
    property string fit: "fill"
    property color background: "#FF0B0D12"
    property Component placeholder
    property Component errorPlaceholder

    Loader {
        anchors.fill: parent
        sourceComponent: !stack.model || stack.model.bottom === "placeholder" ? stack.placeholder
                         : stack.model.bottom === "errorPlaceholder" ? stack.errorPlaceholder : null
    }
    Repeater {
        model: stack.model ? stack.model.entries : []
        delegate: RecordingVideoPlayer {
            required property QtObject modelData
            objectName: "recordingVideoPlayer_" + modelData.resourceId
            anchors.fill: parent
            entry: modelData
            fit: stack.fit
            background: stack.background
            visible: modelData.shown
            enabled: modelData.shown
        }
    }
}
