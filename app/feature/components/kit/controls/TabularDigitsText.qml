import QtQuick

// A line of text with tabular figures ("01:02:05"): each digit sits in a cell
// as wide as the widest digit of the font, so the text keeps its width while
// the digits change (Qt Quick of this Qt has no tabular-figures font
// feature); every other character keeps its own advance. One cell per
// character: the cells stay while the length does.
Row {
    id: line

    property string text
    property alias font: metrics.font
    property color color: "#FFFFFFFF"

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
    }
    // Whole pixels, so that the cells do not move by fractions.
    readonly property real digitWidth: {
        metrics.font  // again when the font changes
        let widest = 0
        for (let d = 0; d <= 9; ++d)
            widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return Math.ceil(widest)
    }

    Repeater {
        model: line.text.length
        Text {
            required property int index
            readonly property string glyph: line.text.charAt(index)
            width: glyph >= "0" && glyph <= "9" ? line.digitWidth : metrics.advanceWidth(glyph)
            horizontalAlignment: Text.AlignHCenter
            text: glyph
            font: metrics.font
            color: line.color
        }
    }
}
