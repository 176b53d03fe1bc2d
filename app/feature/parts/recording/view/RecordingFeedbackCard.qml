import QtQuick
import QtQuick.Controls.Material

// A feedback card of the review, centred in its area: a title, a message and
// an action below them.
Item {
    id: card
    property string title
    property string message
    default property alias action: actionBox.data

    Rectangle {
        anchors.centerIn: parent
        width: Math.min(parent.width - 40, 420)
        height: column.implicitHeight + 48
        radius: 12
        color: "#CC202124"

        Column {
            id: column
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 24 }
            spacing: 12

            Label {
                objectName: card.objectName + "Title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: card.title
                color: "#FFFFFFFF"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Label {
                objectName: card.objectName + "Message"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: card.message
                color: "#B3FFFFFF"
                font.pixelSize: 14
            }
            Item {
                id: actionBox
                width: parent.width
                height: childrenRect.height
            }
        }
    }
}
