import QtQuick
import QtQuick.Templates as T

// The texts of a stock dialog: the title (18 px, medium) over the message
// (14 px), white and centred, 16 px apart, with 15 px of space at the sides
// and 20 px above and below; `extra` goes under the message. An empty title
// or message takes no room.
Column {
    id: block
    property string title
    property string message
    property string titleObjectName: "dialogTitle"
    property string messageObjectName: "dialogMessage"
    default property alias extra: extraSlot.data

    topPadding: 20
    bottomPadding: 20
    leftPadding: 15
    rightPadding: 15
    spacing: 16

    T.Label {
        objectName: block.titleObjectName
        visible: text.length > 0
        width: block.width - block.leftPadding - block.rightPadding
        text: block.title
        color: "#FFFFFF"
        font.pixelSize: 18
        font.weight: Font.Medium
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    T.Label {
        objectName: block.messageObjectName
        visible: text.length > 0
        width: block.width - block.leftPadding - block.rightPadding
        text: block.message
        color: "#FFFFFF"
        font.pixelSize: 14
        font.weight: Font.Normal
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    Item {
        id: extraSlot
        visible: children.length > 0
        width: block.width - block.leftPadding - block.rightPadding
        height: childrenRect.height
    }
}
