import QtQuick

// The fill and border of GradientButton and DialogSecondaryButton for a look
// ("disabled", "pressed", "hovered", "idle"). Their backdrop blur is drawn as
// its tint: the fill alone.
Item {
    id: paint

    property string look: "idle"
    property real radius: 8
    // "button" (GradientButton's border) or "secondary" (DialogSecondaryButton's).
    property string borderKind: "button"

    // Pressed: 0xFF347690 and 0xFF338567, each mixed 20 % toward black.
    readonly property var fills: ({
        disabled: ["#FF1B2B47", "#FF1B2B47"],
        pressed: [Qt.rgba(41.6 / 255, 94.4 / 255, 115.2 / 255, 1), Qt.rgba(40.8 / 255, 106.4 / 255, 82.4 / 255, 1)],
        hovered: [Qt.rgba(35 / 255, 89 / 255, 112 / 255, 0.5), Qt.rgba(22 / 255, 88 / 255, 78 / 255, 0.5)],
        idle: ["#3315495F", "#330B3B34"]
    })
    readonly property var pair: fills[look] || fills.idle

    Rectangle {
        anchors.fill: parent
        radius: paint.radius
        border.width: 1
        border.color: paint.borderKind === "secondary" ? "#66FFFFFF"
                      : paint.look === "disabled" ? "#FF3E506D" : paint.look === "pressed" ? "#FF6BB3FF" : "#99218AF8"
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: paint.pair[0] }
            GradientStop { position: 1; color: paint.pair[1] }
        }
    }
}
