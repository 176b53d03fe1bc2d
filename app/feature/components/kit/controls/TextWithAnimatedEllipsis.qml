import QtQuick

// A text followed by animated dots (AnimatedEllipsis) in the same style. The
// dots sit in a box as wide as the most dots, so the width never changes as
// they count.
Row {
    id: row

    property string text
    property bool animate: true
    property color color: "#FFF8FAFC"
    property font font: Qt.font({ pixelSize: 14, weight: Font.Medium })

    Text {
        objectName: "ellipsisText"
        text: row.text
        color: row.color
        font: row.font
        lineHeightMode: Text.FixedHeight
        lineHeight: row.font.pixelSize > 0 ? row.font.pixelSize : implicitHeight
    }

    Item {
        objectName: "ellipsisBox"
        width: widest.implicitWidth
        height: widest.implicitHeight

        Text {
            id: widest
            visible: false
            text: dots.dot.repeat(dots.maximumDots)
            font: row.font
            lineHeightMode: Text.FixedHeight
            lineHeight: row.font.pixelSize > 0 ? row.font.pixelSize : implicitHeight
        }

        AnimatedEllipsis {
            id: dots
            objectName: "ellipsisDots"
            animate: row.animate
            color: row.color
            font: row.font
            lineHeightMode: Text.FixedHeight
            lineHeight: row.font.pixelSize > 0 ? row.font.pixelSize : implicitHeight
        }
    }
}
