import QtQuick
import Velmora.App

// An info icon whose tap opens its tip in a bubble above it (grey-blue while
// closed, teal while open). The bubble closes on the next tap on the button,
// on a press anywhere else in the window (which still reaches what lies
// there), after 3 seconds, or when the button goes. Without a window the
// button has no place on a screen and does not open.
Item {
    id: tipButton
    objectName: "settingsTipButton"

    property string text
    readonly property bool open: controller.open

    implicitWidth: 20
    implicitHeight: 20

    property Item overlay: null

    SettingsTipButtonController {
        id: controller
        onOpenChanged: open ? tipButton.showOverlay() : tipButton.removeOverlay()
    }

    SettingsInfoIcon {
        anchors.centerIn: parent
        size: 16
        color: controller.open ? "#FF44F6FF" : "#FF9DB7D9"
    }

    TapHandler {
        onTapped: {
            if (!controller.open && !tipButton.Window.window) return
            controller.toggle()
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }

    function showOverlay() {
        removeOverlay()
        const window = tipButton.Window.window
        if (!window) {
            controller.close()
            return
        }
        const screen = window.contentItem
        const topLeft = tipButton.mapToItem(screen, 0, 0)
        const place = controller.placement(topLeft.x + tipButton.width / 2, screen.width, screen.height, topLeft.y)
        overlay = overlayComponent.createObject(screen, {
            bubbleLeft: place.left,
            arrowLeft: place.arrowLeft,
            bubbleBottom: place.bottom
        })
    }

    function removeOverlay() {
        if (!overlay) return
        overlay.destroy()
        overlay = null
    }

    Component.onDestruction: removeOverlay()

    Component {
        id: overlayComponent
        Item {
            id: layer
            objectName: "settingsTipOverlay"
            property real bubbleLeft
            property real arrowLeft
            property real bubbleBottom
            anchors.fill: parent
            z: 1000000

            // Closes on a press outside the button (the button's own tap
            // closes it) and lets the press go on to what lies below.
            MouseArea {
                anchors.fill: parent
                onPressed: (mouse) => {
                    const local = tipButton.mapFromItem(layer, mouse.x, mouse.y)
                    if (!tipButton.contains(local)) controller.close()
                    mouse.accepted = false
                }
            }

            SettingsTipBubble {
                x: layer.bubbleLeft
                y: layer.height - layer.bubbleBottom - boxHeight
                text: tipButton.text
                arrowLeft: layer.arrowLeft
            }
        }
    }
}
