import QtQuick
import Velmora.I18n
import Velmora.App

// Shown while a leave takes noticeable time: the dialog overlay without a
// dialog and without dismissal (the whole area dimmed, every pointer event
// taken, so nothing under it, native views included, can be reached), the
// kit's white ring above the leaving text in the centre.
DialogOverlay {
    id: overlay
    objectName: "leavingOverlay"
    anchors.fill: parent
    dismissible: false
    interceptPointers: true

    Column {
        spacing: 20

        Spinner {
            objectName: "leavingOverlayRing"
            anchors.horizontalCenter: parent.horizontalCenter
            size: 24
            color: "#FFFFFF"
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
