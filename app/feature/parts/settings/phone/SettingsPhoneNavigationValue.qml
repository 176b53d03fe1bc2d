import QtQuick
import Velmora.App

// A navigation row's end: its text (one line, at most 140 wide, cut with an
// ellipsis) and 4 of space when there is one, then a chevron pointing right.
Row {
    id: value

    property string text

    spacing: 4

    Text {
        objectName: "settingsPhoneNavigationText"
        anchors.verticalCenter: parent.verticalCenter
        visible: value.text !== ""
        width: Math.min(implicitWidth, 140)
        text: value.text
        color: "#FF8A99B3"
        font.pixelSize: 14
        elide: Text.ElideRight
        maximumLineCount: 1
    }
    IconChevronRightVectorGraphic {
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        color: "#FF8A99B3"
    }
}
