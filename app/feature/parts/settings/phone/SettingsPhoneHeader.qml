import QtQuick
import Velmora.App
import Velmora.I18n

// The phone settings' header, 64 high: a back button (a chevron pointing
// left, 32) at the left edge and the title centred over the whole width.
//
// The phone layout's tap targets take the press for themselves
// (ReleaseWithinBounds): the dialog's phone form lies over the route's own
// screen, whose handlers would otherwise get the same tap.
Item {
    id: header

    property string title
    signal back()

    implicitHeight: 64
    height: 64

    Item {
        objectName: "settingsBack"
        x: 4
        width: 48
        height: 48
        anchors.verticalCenter: parent.verticalCenter

        Accessible.role: Accessible.Button
        Accessible.name: I18n.t.common.back
        Accessible.onPressAction: header.back()

        IconChevronRightVectorGraphic {
            anchors.centerIn: parent
            width: 32
            height: 32
            rotation: 180
            color: "#FFFFFFFF"
        }
        HoverHandler {
            cursorShape: Qt.PointingHandCursor
        }
        TapHandler {
            gesturePolicy: TapHandler.ReleaseWithinBounds
            onTapped: header.back()
        }
    }

    Text {
        objectName: "settingsTitle"
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 2 * 56)
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        text: header.title
        color: "#FFFFFFFF"
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }
}
