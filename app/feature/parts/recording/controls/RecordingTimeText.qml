import QtQuick

// A playback time ("01:02:05") whose digits all take the width of the widest
// digit of its font, so that the text keeps its width while the digits change
// (Qt Quick of this Qt has no tabular-figures font feature). Every other
// character keeps its own advance. One cell per character: the cells stay
// while the length does, and each follows its character of `text`.
Row {
    id: time
    property string text
    property color color: "#FFFFFFFF"
    property int pixelSize: 12

    // The advance of every digit cell.
    readonly property real digitWidth: {
        let widest = 0
        for (let d = 0; d <= 9; ++d)
            widest = Math.max(widest, metrics.advanceWidth(String(d)))
        return Math.ceil(widest)
    }

    FontMetrics {
        id: metrics
        font.pixelSize: time.pixelSize
    }

    Repeater {
        model: time.text.length
        Text {
            required property int index
            readonly property string character: time.text.charAt(index)
            readonly property bool digit: character >= "0" && character <= "9"
            width: digit ? time.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: character
            color: time.color
            font.pixelSize: time.pixelSize
        }
    }
}
