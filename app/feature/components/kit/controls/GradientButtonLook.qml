import QtQuick
import Velmora.App

// The box of GradientButton and DialogSecondaryButton for a look:
// "disabled", "pressed", "hovered" or "idle". A left-to-right gradient fill,
// a 1-px gradient border and, for GradientButton, soft inner glows. Their
// backdrop blur is drawn as its tint: the translucent fill over what lies
// behind.
DecoratedBox {
    id: paint

    property string look: "idle"
    property real radius: 8
    // "button" (GradientButton) or "secondary" (DialogSecondaryButton).
    property string borderKind: "button"

    readonly property var horizontal: ({ begin: [-1, 0], end: [1, 0] })
    function across(colors) {
        return { colors: colors, begin: horizontal.begin, end: horizontal.end }
    }
    function glows(colors) {
        return colors.map(c => ({ color: c, blur: 8, inset: true }))
    }

    // Fills, the same for both buttons. Pressed: 0xFF347690 and 0xFF338567,
    // each mixed 20 % toward black.
    readonly property var fills: ({
        pressed: across([Qt.rgba(41.6 / 255, 94.4 / 255, 115.2 / 255, 1),
                         Qt.rgba(40.8 / 255, 106.4 / 255, 82.4 / 255, 1)]),
        hovered: across([Qt.rgba(35 / 255, 89 / 255, 112 / 255, 0.5), Qt.rgba(22 / 255, 88 / 255, 78 / 255, 0.5)]),
        idle: across(["#3315495F", "#330B3B34"])
    })

    readonly property var faintGreen: Qt.rgba(71 / 255, 251 / 255, 191 / 255, 0.1)
    readonly property var buttonLooks: ({
        disabled: { color: "#FF1B2B47", border: { width: 1, color: "#FF3E506D" } },
        pressed: {
            gradient: fills.pressed,
            border: { width: 1, gradient: across(["#FF6BB3FF", faintGreen, "#FFA4FFAE"]) },
            shadows: glows([Qt.rgba(114 / 255, 1, 199 / 255, 0.5), Qt.rgba(114 / 255, 1, 227 / 255, 0.5)])
        },
        hovered: {
            gradient: fills.hovered,
            border: { width: 1, gradient: across(["#99218AF8", faintGreen, "#998EFC99"]) },
            shadows: glows(["#6672FFE3", "#6672FFE3"])
        },
        idle: {
            gradient: fills.idle,
            border: { width: 1, gradient: across(["#99218AF8", faintGreen, "#998EFC99"]) },
            shadows: glows(["#6672FFE3", "#6672FFE3"])
        }
    })

    // The secondary button's border: top to bottom, turned by −10°, seven
    // colours evenly spaced.
    readonly property var secondaryBorder: ({
        width: 1,
        gradient: {
            colors: ["#66FFFFFF", "#66FFFFFF", "#1AFFFFFF", Qt.rgba(232 / 255, 243 / 255, 1, 0.1), "#1AFFFFFF",
                     "#66FFFFFF", "#66FFFFFF"],
            begin: [0, -1],
            end: [0, 1],
            rotation: -10
        }
    })

    function decoration() {
        const shown = borderKind === "secondary" && look === "disabled" ? "idle" : look
        if (borderKind === "secondary")
            return { gradient: fills[shown] || fills.idle, border: secondaryBorder, borderRadius: radius }
        const chosen = buttonLooks[shown] || buttonLooks.idle
        return Object.assign({ borderRadius: radius }, chosen)
    }

    from: decoration()
}
