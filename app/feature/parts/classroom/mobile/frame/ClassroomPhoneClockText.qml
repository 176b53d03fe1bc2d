import QtQuick

// The phone header's training clock ("00:00:07"), white, 14 px, medium, with
// tabular figures: each digit sits in a cell as wide as the widest digit, so
// the text keeps its width as the seconds change.
Row {
    id: clock

    property string text

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font.pixelSize: 14
        font.weight: Font.Medium
    }
    readonly property real digitWidth: {
        let widest = 0
        for (let d = 0; d <= 9; ++d)
            widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return widest
    }

    Repeater {
        model: clock.text.length
        Text {
            readonly property string glyph: clock.text.charAt(index)
            width: glyph >= "0" && glyph <= "9" ? clock.digitWidth : metrics.advanceWidth(glyph)
            horizontalAlignment: Text.AlignHCenter
            text: glyph
            font: metrics.font
            color: "#FFFFFFFF"
        }
    }
}
