import QtQuick
import Velmora.App

// A status of the review: the title, the message and an action view, centred
// on a dark diagonal gradient. `action` is the view under the message.
Item {
    id: card
    property string title
    property string message
    property Component action

    DecoratedBox {
        anchors.fill: parent
        from: ({ gradient: { colors: ["#FF1A1F2B", "#FF0B0E14"], begin: [-1, -1], end: [1, 1] } })
    }
    Column {
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 48)
        Text {
            objectName: "recordingStatusTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.title
            color: "#FFFFFFFF"
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Item { width: 1; height: 12 }
        Text {
            objectName: "recordingStatusMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.message
            color: "#99FFFFFF"
            font.pixelSize: 14
        }
        Item { width: 1; height: 20 }
        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            sourceComponent: card.action
        }
    }
}
