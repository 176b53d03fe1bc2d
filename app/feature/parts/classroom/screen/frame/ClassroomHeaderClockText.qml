import QtQuick
import Velmora.I18n

// "Training Time 01:05:09" in 12 px light grey, with tabular figures: each
// digit of the clock sits in a cell as wide as the widest digit, so the text
// keeps its width as the seconds change.
Item {
    id: clock

    // The elapsed text ("01:05:09").
    property string elapsed

    readonly property string text: I18n.t.classroom.layout.trainingTime({duration: elapsed})
    readonly property int elapsedAt: elapsed === "" ? -1 : text.indexOf(elapsed)
    readonly property string before: elapsedAt < 0 ? text : text.substring(0, elapsedAt)
    readonly property string after: elapsedAt < 0 ? "" : text.substring(elapsedAt + elapsed.length)
    readonly property real digitWidth: {
        let widest = 0
        for (let d = 0; d <= 9; ++d)
            widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return widest
    }

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font.pixelSize: 12
    }

    // The parts sit on one baseline: the language's text may come from
    // another font than the digits.
    Row {
        id: row
        Text {
            id: beforeText
            // Its advance, trailing space included.
            width: metrics.advanceWidth(clock.before)
            text: clock.before
            font.pixelSize: 12
            color: "#FFD3D3D3"
        }
        Repeater {
            model: clock.elapsedAt < 0 ? 0 : clock.elapsed.length
            Text {
                readonly property string glyph: clock.elapsed.charAt(index)
                width: glyph >= "0" && glyph <= "9" ? clock.digitWidth : metrics.advanceWidth(glyph)
                anchors.baseline: beforeText.baseline
                horizontalAlignment: Text.AlignHCenter
                text: glyph
                font.pixelSize: 12
                color: "#FFD3D3D3"
            }
        }
        Text {
            anchors.baseline: beforeText.baseline
            text: clock.after
            font.pixelSize: 12
            color: "#FFD3D3D3"
        }
    }
}
