import QtQuick
import Velmora.App

// The settings' switch, 40 × 24 with a thumb of 20. With an action
// (`hasAction`) a tap anywhere on it emits toggled() with the negated value,
// which the owner stores back in `value`; without one it is drawn at 45 %
// opacity in its position, ignores taps and shows the forbidden cursor.
//
// The thumb's left edge is 2 + 16 × progress; progress moves toward the
// value (1 on, 0 off) over 220 ms, ease-out cubic, on the window's clock,
// from wherever it is when the value changes.
Item {
    id: settingsSwitch

    property bool value: false
    property bool hasAction: true
    // What assistive technology calls it.
    property string accessibleName

    // As last drawn (the animation announces itself every 16 ms).
    readonly property real progress: fromProgress + (toProgress - fromProgress) * motion.value
    readonly property real thumbLeft: 2 + 16 * progress

    signal toggled(bool value)

    property real fromProgress: 0
    property real toProgress: 0

    implicitWidth: 40
    implicitHeight: 24
    opacity: hasAction ? 1 : 0.45

    Component.onCompleted: {
        fromProgress = value ? 1 : 0
        toProgress = fromProgress
    }
    // The progress at the clock's current time, between two announcements too.
    function progressNow() {
        return fromProgress + (toProgress - fromProgress) * motion.value
    }

    onValueChanged: {
        fromProgress = progressNow()
        toProgress = value ? 1 : 0
        motion.restart()
    }

    WindowAnimation {
        id: motion
        duration: 220
        easing: Easing.OutCubic
    }

    // The accessible and tappable body: disabled without an action (so it
    // reports itself disabled); the hover area below stays enabled for the
    // cursor.
    Item {
        id: body
        anchors.fill: parent
        enabled: settingsSwitch.hasAction

        Accessible.role: Accessible.Button
        Accessible.name: settingsSwitch.accessibleName
        Accessible.checkable: true
        Accessible.checked: settingsSwitch.value
        Accessible.onPressAction: settingsSwitch.toggled(!settingsSwitch.value)
        Accessible.onToggleAction: settingsSwitch.toggled(!settingsSwitch.value)

        SettingsSwitchTrackPainter {
            anchors.fill: parent
            progress: settingsSwitch.progress
            inset: 1
            lit: settingsSwitch.hasAction
        }

        // The thumb: a light disc with a soft glow.
        Rectangle {
            x: settingsSwitch.thumbLeft - 2
            y: 0
            width: 24
            height: 24
            radius: 12
            color: "#33FFFFFF"
        }
        Rectangle {
            objectName: "settingsSwitchThumb"
            x: settingsSwitch.thumbLeft
            y: 2
            width: 20
            height: 20
            radius: 10
            color: "#FFF9FAFB"
        }

        TapHandler {
            onTapped: settingsSwitch.toggled(!settingsSwitch.value)
        }
    }

    HoverHandler {
        cursorShape: settingsSwitch.hasAction ? Qt.PointingHandCursor : Qt.ForbiddenCursor
    }
}
