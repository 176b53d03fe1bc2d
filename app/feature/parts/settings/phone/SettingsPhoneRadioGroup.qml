import QtQuick
import Velmora.App

// A radio group of the phone settings as a segmented control
// ("settingsPhoneRadio-<key>"; options "settingsOption-<key>-<value>"). Each
// option is as wide as its label in the current font plus 32 and shows the
// label on one line, centred. Behind the labels a highlight sits under the
// selected option (the first whose value is the item's value; none: no
// highlight) and slides to another selection over 220 ms, ease-out cubic, on
// the window's clock, from wherever it is. A tap on an option emits chosen()
// with its value, also for the selected one; a locked group is dim, ignores
// taps and shows the forbidden cursor.
Item {
    id: group
    objectName: "settingsPhoneRadio-" + (item ? item.key : "")

    // A SettingsItemGadget of kind "radioGroup".
    property var item
    readonly property bool locked: item ? item.locked : false
    readonly property var options: item ? item.options : []
    readonly property int selectedIndex: {
        if (!item) return -1
        for (let i = 0; i < options.length; ++i)
            if (options[i].value === item.value) return i
        return -1
    }
    // The options' widths and left edges, as laid out.
    readonly property var widths: {
        const out = []
        for (let i = 0; i < optionRepeater.count; ++i) {
            const option = optionRepeater.itemAt(i)
            out.push(option ? option.width : 0)
        }
        return out
    }
    function leftOf(index) {
        let left = 0
        for (let i = 0; i < index && i < widths.length; ++i) left += widths[i]
        return left
    }

    // The highlight slides from (fromLeft, fromWidth) to the option at
    // shownIndex (the selection it last went to).
    property int shownIndex: -1
    property real fromLeft: 0
    property real fromWidth: 0
    property bool moving: false
    function widthOf(index) {
        return index >= 0 && index < widths.length ? widths[index] : 0
    }
    function leftAt(share) {
        const to = leftOf(shownIndex)
        return moving ? fromLeft + (to - fromLeft) * share : to
    }
    function widthAt(share) {
        const to = widthOf(shownIndex)
        return moving ? fromWidth + (to - fromWidth) * share : to
    }
    // As last drawn (the animation announces itself every 16 ms).
    readonly property real highlightLeft: leftAt(motion.value)
    readonly property real highlightWidth: widthAt(motion.value)

    // The highlight's share of its way and its left edge at the clock's
    // current time, between two announcements too.
    function highlightProgressNow() {
        return moving ? motion.value : 1
    }
    function highlightLeftNow() {
        return leftAt(motion.value)
    }

    signal chosen(string value)

    implicitWidth: segments.implicitWidth
    implicitHeight: segments.implicitHeight

    Component.onCompleted: shownIndex = selectedIndex
    onSelectedIndexChanged: {
        if (shownIndex < 0 || selectedIndex < 0) {
            // Nothing to slide from (or to): the highlight appears or goes.
            moving = false
            motion.stop()
            shownIndex = selectedIndex
            return
        }
        const share = motion.value
        fromLeft = leftAt(share)
        fromWidth = widthAt(share)
        shownIndex = selectedIndex
        moving = true
        motion.restart()
    }

    WindowAnimation {
        id: motion
        duration: 220
        easing: Easing.OutCubic
    }

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: "#FF1B2B47"
    }

    Rectangle {
        objectName: "settingsPhoneRadioHighlight"
        visible: group.shownIndex >= 0
        x: group.highlightLeft
        width: group.highlightWidth
        height: group.height
        radius: height / 2
        color: group.locked ? "#FF2A3547" : "#FF2B5C8A"
    }

    Row {
        id: segments

        Repeater {
            id: optionRepeater
            model: group.options.length
            delegate: Item {
                id: option
                required property int index
                readonly property var entry: group.options[index]
                readonly property bool selected: index === group.selectedIndex
                readonly property color labelColor: label.color
                objectName: "settingsOption-" + (group.item ? group.item.key : "") + "-" + entry.value

                // The label's laid-out width plus 32, its height plus 18.
                implicitWidth: label.implicitWidth + 32
                implicitHeight: label.implicitHeight + 18
                width: implicitWidth
                height: implicitHeight

                Accessible.role: Accessible.RadioButton
                Accessible.name: label.text
                Accessible.checkable: true
                Accessible.checked: selected

                Text {
                    id: label
                    anchors.centerIn: parent
                    text: option.entry.label
                    wrapMode: Text.NoWrap
                    maximumLineCount: 1
                    color: group.locked ? "#FF4B5563" : option.selected ? "#FFFFFFFF" : "#FF8A99B3"
                    font.pixelSize: 14
                    font.weight: Font.Medium
                }

                HoverHandler {
                    cursorShape: group.locked ? Qt.ForbiddenCursor : Qt.PointingHandCursor
                }
                TapHandler {
                    enabled: !group.locked
                    gesturePolicy: TapHandler.ReleaseWithinBounds
                    onTapped: group.chosen(option.entry.value)
                }
            }
        }
    }
}
