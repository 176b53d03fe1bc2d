import QtQuick
import Velmora.I18n

// Shown while a leave takes noticeable time: the whole area dimmed, every
// pointer event taken (nothing under it, native views included, can be
// reached and it cannot be dismissed), a white progress ring above the
// leaving text in the centre.
Rectangle {
    id: overlay
    objectName: "leavingOverlay"
    anchors.fill: parent
    color: Qt.rgba(6 / 255, 10 / 255, 18 / 255, 0.76)

    MouseArea {
        objectName: "leavingOverlayBarrier"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.AllButtons
        cursorShape: Qt.ArrowCursor
        onWheel: wheel => wheel.accepted = true
    }

    Column {
        anchors.centerIn: parent
        spacing: 20

        // A three-quarter arc that turns.
        Canvas {
            id: ring
            objectName: "leavingOverlayRing"
            readonly property color strokeColor: "#FFFFFF"
            readonly property real strokeWidth: 2
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                ctx.strokeStyle = strokeColor;
                ctx.lineWidth = strokeWidth;
                ctx.lineCap = "round";
                ctx.beginPath();
                ctx.arc(width / 2, height / 2, (width - strokeWidth) / 2, 0, Math.PI * 1.5);
                ctx.stroke();
            }
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: overlay.visible
            }
        }

        Text {
            objectName: "leavingOverlayText"
            anchors.horizontalCenter: parent.horizontalCenter
            text: I18n.tr("classroom.leave.leaving")
            color: "#FFFFFF"
            font.pixelSize: 16
        }
    }
}
