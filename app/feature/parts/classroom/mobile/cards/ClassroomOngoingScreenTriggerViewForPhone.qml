import QtQuick
import Velmora.App

// The handle at the docked edge of the collapsed floating cards, in its
// 24 x 55 touch area. A tap, or a horizontal fling into the screen faster
// than 300 px/s, expands the window; a vertical drag moves it up and down.
Item {
    id: trigger
    objectName: "screen-cards-trigger"

    required property DraggableCameraWindowModel window

    width: 24
    height: 55

    PhoneScreenCardsHandle {
        anchors.verticalCenter: parent.verticalCenter
        x: trigger.window.isDockedLeft ? 0 : parent.width - width
        roundLeft: !trigger.window.isDockedLeft
        pointLeft: !trigger.window.isDockedLeft
    }

    // Keeps the handle's touches from the layers below.
    MouseArea {
        anchors.fill: parent
    }
    Item {
        anchors.fill: parent
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler {
            onTapped: trigger.window.expand()
        }
        DragHandler {
            id: drag
            target: null
            property real lastY: 0
            property real velocityX: 0
            onActiveChanged: {
                if (active) {
                    lastY = 0
                    velocityX = 0
                    trigger.window.startTriggerDragging()
                } else {
                    trigger.window.handleFling(velocityX)
                }
            }
            onTranslationChanged: {
                trigger.window.updateTriggerDragging(translation.y - lastY)
                lastY = translation.y
                velocityX = centroid.velocity.x
            }
        }
    }
}
