import QtQuick
import Velmora.App

// The four ranges in one row, equal widths, 8 apart; chosen() with a range's
// length in seconds.
Row {
    id: rangeSwitch

    // [{seconds, label, selected}]
    property var timeRanges: []
    property bool phone: false

    signal chosen(real seconds)

    spacing: 8

    Repeater {
        // By count: a new list with the same ranges keeps each option (and its motion).
        model: rangeSwitch.timeRanges.length
        delegate: SettingsUploadLogTimeRangeOption {
            required property int index
            readonly property var entry: rangeSwitch.timeRanges[index]
            width: (rangeSwitch.width - rangeSwitch.spacing * (rangeSwitch.timeRanges.length - 1))
                   / Math.max(1, rangeSwitch.timeRanges.length)
            phone: rangeSwitch.phone
            seconds: entry.seconds
            label: entry.label
            selected: entry.selected
            onChosen: (seconds) => rangeSwitch.chosen(seconds)
        }
    }
}
