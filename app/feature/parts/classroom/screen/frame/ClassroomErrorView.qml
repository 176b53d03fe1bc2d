import QtQuick
import Velmora.App
import Velmora.I18n

// The classroom's screen for a link without a usable token: the frame (its
// Leave asks first, then leaves the route) around two centred lines on the
// classroom background.
Item {
    id: errorView
    objectName: "classroomErrorView"

    required property ClassroomFrameScope scope

    ClassroomLayout {
        anchors.fill: parent
        scope: errorView.scope
        isOngoing: false
        userId: ""

        ClassroomBackground {
            anchors.fill: parent

            Column {
                anchors.centerIn: parent
                spacing: 20

                Text {
                    objectName: "classroomErrorTitle"
                    width: Math.min(implicitWidth, errorView.width - 48)
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t.classroom.error.unableToOpenLink
                    font.pixelSize: 28
                    font.weight: Font.DemiBold
                    color: "#FFFFFFFF"
                }
                Text {
                    objectName: "classroomErrorMessage"
                    width: Math.min(implicitWidth, errorView.width - 48)
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t.classroom.error.reopenOrContactAdmin
                    font.pixelSize: 14
                    color: "#FFD3D3D3"
                }
            }
        }
    }
}
