import QtQuick
import QtQuick.Templates as T

// A text button of a stock dialog's button row: the label (16 px, medium,
// 16-px lines, at most two) centred in its colour in a cell it fills; the
// whole cell takes the pointer, with the hand cursor.
Item {
    id: button
    property string text
    property color color: "#FFFFFF"
    signal tapped()

    implicitHeight: 50

    T.Label {
        objectName: button.objectName + "Label"
        anchors.centerIn: parent
        width: parent.width
        text: button.text
        color: button.color
        font.pixelSize: 16
        font.weight: Font.Medium
        lineHeightMode: Text.FixedHeight
        lineHeight: 16
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tapped()
    }
}
