import QtQuick
import Velmora.App

// The terms step on a tablet or desktop: the classroom background under the
// star field and, centred with a margin of 12, the consent panel in a glowing
// box at most 680 × 600. A window lower than 624 px gets a lower box (the
// text scrolls, the buttons stay).
Item {
    id: layout
    objectName: "classroomTosViewForTablet"

    property string content
    property bool hasReachedEnd: false
    property bool isChecked: false
    signal reachedEnd()
    signal checkedChanged(bool checked)
    signal agree()
    signal decline()

    ClassroomBackground {
        anchors.fill: parent

        StarBackground {
            anchors.fill: parent

            Item {
                id: area
                anchors.fill: parent
                anchors.margins: 12

                CornerGradientBox {
                    anchors.centerIn: parent
                    width: Math.min(680, area.width)
                    maximumWidth: 680
                    borderRadius: 16
                    backgroundColor: panel.backgroundColor

                    ClassroomTosPanel {
                        id: panel
                        height: Math.min(600, area.height)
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
    }
}
