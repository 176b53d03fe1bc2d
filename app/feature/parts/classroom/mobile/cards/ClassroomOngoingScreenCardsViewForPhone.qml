import QtQuick
import Velmora.App
import Velmora.I18n

// The content of the phone's floating window, a box of the cards view's
// size: the collapse button at the inner side (not while dragging), the
// inspector banner just above the box, and the camera content 13.5 from
// the inner side: the shown card and, until the user first switched, the
// "Click to switch" tip. The inner side is the one away from the docked
// edge.
Item {
    id: view

    required property PhoneScreenCardsController controller
    required property DraggableCameraWindowModel window

    readonly property bool dockedLeft: window.isDockedLeft
    readonly property real cameraWidth: window.cameraSize.width
    // The camera content's x: 13.5 from the inner side.
    readonly property real contentX: dockedLeft ? width - 13.5 - cameraWidth : 13.5

    width: window.cardsWidth
    height: window.cardsHeight

    PhoneScreenCardsHandle {
        objectName: "screen-cards-collapse-button"
        visible: !view.window.isDragging
        x: view.dockedLeft ? view.width - width : 0
        y: view.window.collapseOffset
        roundLeft: !view.dockedLeft
        pointLeft: view.dockedLeft

        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler {
            onTapped: view.window.collapse()
        }
    }

    Column {
        objectName: "screen-cards-auditor-banner"
        visible: view.controller.bannerShown
        x: view.contentX
        y: -height
        spacing: 2.5

        Rectangle {
            width: view.cameraWidth
            height: 19
            radius: 19
            color: "#80333333"
            Row {
                anchors.centerIn: parent
                spacing: 5
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 4.5
                    height: 4.5
                    radius: 2.25
                    color: "#FFC2E3FF"
                }
                Text {
                    objectName: "screenCardsInspecting"
                    anchors.verticalCenter: parent.verticalCenter
                    color: "#FFC2E3FF"
                    font.pixelSize: 11
                    text: I18n.tr("classroom_ongoing.screen.inspecting")
                }
            }
        }
        Item {
            width: 1
            height: 0
        }
    }

    Column {
        objectName: "screen-cards-camera-content"
        x: view.contentX
        spacing: 8

        // Made anew only when the shown card's key changes: a drag, a move
        // or a new state of the same participant keeps the card and its
        // native view.
        Repeater {
            model: view.controller.displayedKeys
            delegate: ClassroomOngoingScreenCardForPhone {
                objectName: view.controller.displayedType + "-participant-screen"
                width: view.window.cameraSize.width
                height: view.window.cameraSize.height
                controller: view.controller
                user: view.controller.displayed
                onTapped: view.controller.toggleDisplayedUser()
            }
        }
        Rectangle {
            objectName: "screenCardsSwitchTip"
            visible: view.controller.tipShown
            width: view.cameraWidth
            height: 22
            radius: 4
            color: "#80333333"
            Text {
                anchors.centerIn: parent
                color: "#FFE7E7E7"
                font.pixelSize: 12
                maximumLineCount: 1
                text: I18n.tr("classroom_ongoing.screen.tapToSwitchView")
            }
        }
    }
}
