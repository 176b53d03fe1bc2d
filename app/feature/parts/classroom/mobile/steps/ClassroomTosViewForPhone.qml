import QtQuick
import Velmora.App

// The terms step on a phone: the consent panel in the glowing box (corner
// radius 16, an opaque dark fill, no width limit), 16 from every edge of the
// area below the phone header.
Item {
    id: layout
    objectName: "classroomTosViewForPhone"

    property string content
    property bool hasReachedEnd: false
    property bool isChecked: false
    signal reachedEnd()
    signal checkedChanged(bool checked)
    signal agree()
    signal decline()

    // The left, right and bottom safe-area insets (none on this platform's
    // windows); the header takes care of the top.
    property real leftInset: 0
    property real rightInset: 0
    property real bottomInset: 0

    Item {
        id: area
        anchors.fill: parent
        anchors.leftMargin: 16 + layout.leftInset
        anchors.rightMargin: 16 + layout.rightInset
        anchors.topMargin: 16
        anchors.bottomMargin: 16 + layout.bottomInset

        CornerGradientBox {
            objectName: "tosPhoneBox"
            width: area.width
            height: area.height
            borderRadius: 16
            backgroundColor: panel.backgroundColor

            ClassroomTosPanel {
                id: panel
                height: area.height
                content: layout.content
                hasReachedEnd: layout.hasReachedEnd
                isChecked: layout.isChecked
                onReachedEnd: layout.reachedEnd()
                onCheckedChanged: checked => layout.checkedChanged(checked)
                onAgree: layout.agree()
                onDecline: layout.decline()
            }
        }
    }
}
