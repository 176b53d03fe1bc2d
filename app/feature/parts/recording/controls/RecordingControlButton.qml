import QtQuick
import QtQuick.Controls
import Velmora.App

// A button of the transport bar with its tooltip, shown after the pointer has
// rested on it for a moment (timed on the window's clock).
AbstractButton {
    id: button
    property string tip
    property int tipDelay: 500

    hoverEnabled: true
    Accessible.name: tip
    implicitWidth: Math.max(36, contentItem ? contentItem.implicitWidth + 12 : 36)
    implicitHeight: 36

    onHoveredChanged: {
        if (hovered) {
            tipWait.restart()
        } else {
            tipWait.stop()
            tipShown = false
        }
    }
    onPressed: { tipWait.stop(); tipShown = false }
    property bool tipShown: false

    WindowAnimation {
        id: tipWait
        duration: button.tipDelay
        onFinished: button.tipShown = button.hovered
    }
    ToolTip {
        visible: button.tipShown && button.tip.length > 0
        text: button.tip
        delay: 0
        timeout: -1
    }
}
