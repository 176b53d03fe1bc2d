import QtQuick
import Velmora.App

// What a player stack shows without a visible player: the title and the
// message centred on a dark diagonal gradient.
Item {
    id: placeholder
    property string title
    property string message

    DecoratedBox {
        anchors.fill: parent
        from: ({ gradient: { colors: ["#FF1A1F2B", "#FF0B0E14"], begin: [-1, -1], end: [1, 1] } })
    }
    Column {
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 16)
        spacing: 10
        Text {
            objectName: "recordingPlaceholderTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: placeholder.title
            color: "#FFFFFFFF"
            font.pixelSize: 16
            font.weight: Font.DemiBold
        }
        Text {
            objectName: "recordingPlaceholderMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: placeholder.message
            color: "#99FFFFFF"
            font.pixelSize: 13
        }
    }
}
