import QtQuick
import Velmora.App

// One range of the time-range switch ("settingsUploadLogRange-<seconds>"):
// the selected one has an accent border, a tinted fill and accent semibold
// text, the others are plain; `highlight` moves toward the look (1 selected,
// 0 not) over 160 ms on the window's clock, from wherever it is. A tap, on
// the selected one too, emits chosen().
Rectangle {
    id: option
    objectName: "settingsUploadLogRange-" + seconds

    property real seconds: 0
    property string label
    property bool selected: false
    property bool phone: false

    readonly property real highlight: fromHighlight + (toHighlight - fromHighlight) * motion.value
    property real fromHighlight: 0
    property real toHighlight: 0

    signal chosen(real seconds)

    readonly property color plainBorder: "#FF3E506D"
    readonly property color plainFill: "#FF1B2B47"
    readonly property color plainText: "#FFE5E7EB"
    readonly property color accent: "#FF44F6FF"
    readonly property color tintedFill: "#FF16405A"

    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t)
    }

    implicitHeight: phone ? 40 : 34
    radius: phone ? 8 : 6
    color: mix(plainFill, tintedFill, highlight)
    border.width: 1
    border.color: mix(plainBorder, accent, highlight)

    Component.onCompleted: {
        fromHighlight = selected ? 1 : 0
        toHighlight = fromHighlight
    }
    onSelectedChanged: {
        fromHighlight = fromHighlight + (toHighlight - fromHighlight) * motion.value
        toHighlight = selected ? 1 : 0
        motion.restart()
    }

    WindowAnimation {
        id: motion
        duration: 160
        easing: Easing.InOutQuad
    }

    Accessible.role: Accessible.RadioButton
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.onPressAction: option.chosen(option.seconds)

    Text {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // A long label in a narrow option takes a smaller size before it is cut.
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        elide: Text.ElideRight
        text: option.label
        color: option.mix(option.plainText, option.accent, option.highlight)
        font.family: "PingFang SC"
        font.pixelSize: option.phone ? 14 : 13
        font.weight: option.highlight > 0.5 ? Font.DemiBold : Font.Normal
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        onTapped: option.chosen(option.seconds)
    }
}
