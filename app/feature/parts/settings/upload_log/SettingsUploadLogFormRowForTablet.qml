import QtQuick

// A labelled row of the tablet form: the label in an 80-wide column (at the
// top of the row with `alignTop`, else centred), the content in the rest.
Item {
    id: row

    property string label
    property bool alignTop: false
    default property alias content: body.data

    implicitHeight: Math.max(labelText.implicitHeight, body.childrenRect.height)

    Text {
        id: labelText
        width: 80
        y: row.alignTop ? 0 : (row.height - implicitHeight) / 2
        text: row.label
        color: "#FFE5E7EB"
        elide: Text.ElideRight
        font.family: "PingFang SC"
        font.pixelSize: 14
    }
    Item {
        id: body
        x: 80
        width: row.width - 80
        height: row.height
    }
}
