import QtQuick
import QtQuick.Templates as T

// The page of every dialog: the whole area dimmed, every pointer event on it
// taken (press, wheel and hover reach nothing below, web and video views
// included), and the content centred with 20 px of space at the sides and
// 24 px above and below. A tap on the dimmed area outside the content says
// `dismissed` when the overlay is dismissible; otherwise it does nothing.
//
// The design blurs what lies below (sigma 10) under the dimming; here the
// dimming colour is the whole effect: no blur is drawn.
Rectangle {
    id: overlay
    objectName: "dialogOverlay"
    property bool dismissible: false
    // Qt Quick draws web and video views into the same scene as every other
    // item, so lying on top is all it takes to catch their pointer events:
    // the flag changes nothing.
    property bool interceptPointers: true
    // What assistive technology says of the dimmed barrier.
    property string barrierLabel: ""
    default property alias content: holder.contentItem

    signal dismissed()

    color: Qt.rgba(6 / 255, 10 / 255, 18 / 255, 0.76)

    MouseArea {
        id: barrier
        objectName: "dialogBarrier"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        cursorShape: Qt.ArrowCursor
        Accessible.role: Accessible.Dialog
        Accessible.name: overlay.barrierLabel
        onWheel: wheel => wheel.accepted = true
        onClicked: mouse => {
            if (overlay.dismissible && mouse.button === Qt.LeftButton)
                overlay.dismissed();
        }
    }

    T.Control {
        id: holder
        objectName: "dialogContent"
        padding: 0
        implicitWidth: implicitContentWidth
        implicitHeight: implicitContentHeight
        width: Math.min(implicitWidth, Math.max(0, overlay.width - 40))
        height: Math.min(implicitHeight, Math.max(0, overlay.height - 48))
        x: Math.round((overlay.width - width) / 2)
        y: Math.round((overlay.height - height) / 2)
        // The content takes the presses that miss its own buttons: only the
        // dimmed area around it dismisses.
        background: MouseArea {
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onWheel: wheel => wheel.accepted = true
        }
    }
}
