import QtQuick
import QtQuick.Controls.Material

// The read-out of the hovered sample over the network chart: its time, then
// one row per metric with the value or "—". It takes no pointer input.
Rectangle {
    id: card
    objectName: "recordingNetworkHoverCard"
    // The chart's hoverTime and hoverValues; the legend entries of the dialog.
    property string time
    property var values: []
    property var legend: []

    width: 156
    height: column.implicitHeight + 12
    radius: 6
    color: "#E6020617"
    border.width: 1
    border.color: "#1FFFFFFF"

    Column {
        id: column
        x: 8
        y: 6
        width: card.width - 16
        spacing: 2
        Label {
            objectName: "recordingNetworkHoverTime"
            bottomPadding: 2  // with the column's spacing, 4 above the rows
            text: card.time
            color: "#FFF1F5F9"
            font.pixelSize: 11  // 10.5 (whole pixels only)
            font.weight: Font.Bold
        }
        Repeater {
            model: card.legend
            Item {
                id: row
                required property var modelData
                required property int index
                width: column.width
                height: Math.max(label.implicitHeight, value.implicitHeight)
                Rectangle {
                    id: dot
                    anchors.verticalCenter: parent.verticalCenter
                    width: 6
                    height: 6
                    radius: 3
                    color: row.modelData.color
                }
                Label {
                    id: label
                    anchors { left: dot.right; leftMargin: 6; right: value.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                    text: row.modelData.label
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: "#FFCBD5E1"
                    font.pixelSize: 10
                }
                Label {
                    id: value
                    objectName: "recordingNetworkHoverValue"
                    anchors { right: unit.left; rightMargin: 3; verticalCenter: parent.verticalCenter }
                    text: card.values[row.index] !== undefined ? card.values[row.index] : "—"
                    color: "#FFF8FAFC"
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
                Label {
                    id: unit
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    width: 16
                    text: row.modelData.unit
                    color: "#FF64748B"
                    font.pixelSize: 10  // 9.5 (whole pixels only)
                }
            }
        }
    }
}
