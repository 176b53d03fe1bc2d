import QtQuick
import Velmora.App

// A radio group's options in a row as narrow as its content
// ("settingsOption-<key>-<value>", `selected` on the item's value). A tap
// on an option emits chosen() with its value, also for the selected one;
// a locked group is dim, ignores taps and shows the forbidden cursor.
Row {
    id: group

    // A SettingsItemGadget of kind "radioGroup".
    property var item
    readonly property bool locked: item ? item.locked : false
    readonly property var options: item ? item.options : []

    signal chosen(string value)

    spacing: 28

    Repeater {
        model: group.options.length
        delegate: Item {
            id: option
            required property int index
            readonly property var entry: group.options[index]
            readonly property bool selected: group.item !== undefined && group.item.value === entry.value
            readonly property bool locked: group.locked
            readonly property color labelColor: label.color
            objectName: "settingsOption-" + (group.item ? group.item.key : "") + "-" + entry.value

            implicitWidth: indicator.width + 8 + label.implicitWidth
            implicitHeight: 28

            Accessible.role: Accessible.RadioButton
            Accessible.name: label.text
            Accessible.checkable: true
            Accessible.checked: selected

            SettingsRadioIndicator {
                id: indicator
                anchors.verticalCenter: parent.verticalCenter
                selected: option.selected
                locked: option.locked
            }
            Text {
                id: label
                anchors.left: indicator.right
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: option.entry.label
                color: option.locked ? "#FF6B7280" : "#FFE5E7EB"
                font.family: "PingFang SC"
                font.pixelSize: 14
            }

            HoverHandler {
                cursorShape: option.locked ? Qt.ForbiddenCursor : Qt.PointingHandCursor
            }
            TapHandler {
                enabled: !option.locked
                onTapped: group.chosen(option.entry.value)
            }
        }
    }
}
