import QtQuick
import Qt5Compat.GraphicalEffects
import Velmora.App
import Velmora.I18n

// One role's camera: a 16:10 card with rounded corners over its player
// stack (cover), the role's name in a tag at the bottom left. `model` is a
// RecordingStackModel of the ready view's cards.
Item {
    id: card
    required property QtObject model

    implicitHeight: width / 1.6

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: 2
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: content.width
                height: content.height
                radius: 8
            }
        }

        RecordingPlayerStack {
            anchors.fill: parent
            model: card.model
            fit: "cover"
            placeholder: RecordingPlaceholder {
                title: card.model ? card.model.label : ""
                message: I18n.t.recording.camera.noFrame
            }
            errorPlaceholder: RecordingPlaceholder {
                title: card.model ? card.model.label : ""
                message: I18n.t.recording.resource.loadFailed
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 2
        border.color: "transparent"
    }
    Rectangle {
        objectName: "recordingCameraNameTag"
        x: 8
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        width: Math.min(nameText.implicitWidth, 148, Math.max(0, card.width - 16 - 12)) + 12
        height: nameText.implicitHeight + 4
        radius: 4
        color: "#99000000"
        Text {
            id: nameText
            objectName: "recordingCameraName"
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 12
            text: card.model ? card.model.label : ""
            elide: Text.ElideRight
            maximumLineCount: 1
            color: "#FFFFFFFF"
            font.pixelSize: 12
        }
    }
}
