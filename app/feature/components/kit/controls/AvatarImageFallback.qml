import QtQuick

// A person's letter: the first character of the name in white on a green
// circle, or "?" for an empty name.
Rectangle {
    id: fallback

    property string name
    property real size: 40

    // The first character, a surrogate pair kept whole.
    readonly property string letter: {
        if (name.length === 0)
            return "?"
        const first = name.charCodeAt(0)
        const pair = first >= 0xD800 && first <= 0xDBFF && name.length > 1
        return name.substring(0, pair ? 2 : 1)
    }

    implicitWidth: size
    implicitHeight: size
    radius: Math.min(width, height) / 2
    color: "#FF00B386"

    Text {
        objectName: "avatarLetter"
        anchors.fill: parent
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: fallback.letter
        color: "#FFFFFFFF"
        font.pixelSize: Math.max(1, fallback.size / 2)
        font.weight: Font.DemiBold
        lineHeightMode: Text.FixedHeight
        lineHeight: Math.max(1, fallback.size / 2)
    }
}
