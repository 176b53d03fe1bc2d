import QtQuick
import Velmora.App

// The phone's floating participant window over the whole screen: the cards
// box at the window model's position (dragged by a pan while expanded,
// docked to the nearer edge when let go) and, while collapsed, the handle at
// the docked edge. The cards slide out towards the docked edge and fade as
// the window collapses, the handle slides in, and back (300 ms, ease-out
// cubic, on the window's clock). The cards view is one instance for the
// view's life: dragging never makes its card or native view anew.
Item {
    id: view
    objectName: "phoneScreenCards"

    required property ClassroomScope scope

    PhoneScreenCardsController {
        id: controller
        objectName: "phoneScreenCardsController"
        scope: view.scope
    }
    DraggableCameraWindowModel {
        id: windowModel
        objectName: "phoneScreenWindow"
        screenWidth: view.width
        screenHeight: view.height
        expanded: controller.expanded
        glide: WindowAnimation {}
        onExpandRequested: controller.expand()
        onCollapseRequested: controller.collapse()
    }

    // 1 expanded, 0 collapsed, moving between them on `slide`.
    readonly property bool expanded: controller.expanded
    property real shownFrom: 1
    property real shownTo: 1
    readonly property real shown: shownFrom + (shownTo - shownFrom) * slide.value
    onExpandedChanged: {
        shownFrom = shown
        shownTo = expanded ? 1 : 0
        slide.restart()
    }
    WindowAnimation {
        id: slide
        duration: 300
        easing: Easing.OutCubic
    }

    Item {
        id: box
        objectName: "screenCardsBox"
        x: windowModel.x
        y: windowModel.y
        width: windowModel.cardsWidth
        height: windowModel.cardsHeight
        // Collapsed, the box takes no touches.
        enabled: view.expanded

        // Keeps the box's touches from the layers below (the scrims); the
        // handlers above it still see them.
        MouseArea {
            anchors.fill: parent
        }

        // The clip: the box's width, from 43 above it (the banner) down.
        Item {
            y: -43
            width: box.width
            height: box.height + 43
            clip: true

            ClassroomOngoingScreenCardsViewForPhone {
                y: 43
                x: (1 - view.shown) * width * (windowModel.isDockedLeft ? -1 : 1)
                opacity: view.shown
                controller: controller
                window: windowModel
            }
        }

        // The pan, over the cards: it takes the touch over from the card's
        // tap once the finger moves.
        Item {
            anchors.fill: parent
            DragHandler {
                target: null
                property vector2d last
                onActiveChanged: {
                    if (active) {
                        last = Qt.vector2d(0, 0)
                        windowModel.startDragging()
                    } else {
                        windowModel.endDragging()
                    }
                }
                onTranslationChanged: {
                    windowModel.updateDragging(translation.x - last.x, translation.y - last.y)
                    last = translation
                }
            }
        }
    }

    ClassroomOngoingScreenTriggerViewForPhone {
        x: (windowModel.isDockedLeft ? 0 : view.width - width)
           + view.shown * 1.5 * width * (windowModel.isDockedLeft ? -1 : 1)
        y: windowModel.y + windowModel.collapseOffset
        opacity: 1 - view.shown
        enabled: !view.expanded
        window: windowModel
    }
}
