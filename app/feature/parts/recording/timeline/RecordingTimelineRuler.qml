import QtQuick

// The ruler of the timeline panel without a member list: a blank label
// column, then a line 5 px below the top with one tick per ruler time; the
// first and last ticks are labelled with seconds above the row, the others
// with hours and minutes inside it. `ticks` is the controller's rulerTicks.
Item {
    id: ruler
    required property var ticks
    required property real labelColumnWidth
    required property real trackWidth

    height: 18

    Item {
        x: ruler.labelColumnWidth
        width: ruler.trackWidth
        height: parent.height

        Rectangle { y: 5; width: parent.width; height: 1; color: "#66FFFFFF" }

        Repeater {
            model: ruler.ticks
            Item {
                id: tick
                required property var modelData
                readonly property real at: modelData.fraction * ruler.trackWidth

                Rectangle { x: tick.at; width: 1; height: 18; color: "#66FFFFFF" }
                Text {
                    objectName: "recordingTimelineRulerLabel"
                    width: 72
                    x: tick.modelData.edge === "first" ? 2
                       : tick.modelData.edge === "last" ? ruler.trackWidth - 72 - 2
                       : Math.min(Math.max(0, tick.at - 36), Math.max(0, ruler.trackWidth - 72))
                    y: tick.modelData.edge === "middle" ? 8 : -6
                    horizontalAlignment: tick.modelData.edge === "first" ? Text.AlignLeft
                                         : tick.modelData.edge === "last" ? Text.AlignRight : Text.AlignHCenter
                    text: tick.modelData.text
                    color: "#FFCBD5E1"
                    font.pixelSize: 9
                }
            }
        }
    }
}
