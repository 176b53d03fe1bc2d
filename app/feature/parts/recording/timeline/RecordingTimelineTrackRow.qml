import QtQuick
import Velmora.App

// One track row of the timeline panel: the label column (a dot in the row's
// colour and its label), then the track with the row's media and gap
// segments. `row` is one entry of the controller's rows.
Item {
    id: trackRow
    required property var row
    required property real labelColumnWidth
    required property real trackWidth

    height: 18

    Row {
        width: trackRow.labelColumnWidth
        height: parent.height
        spacing: 6
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 7
            height: 7
            radius: 3.5
            color: trackRow.row.markerColor
        }
        Text {
            objectName: "recordingTimelineRowLabel"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, trackRow.labelColumnWidth - 13)
            text: trackRow.row.label
            color: trackRow.row.labelColor
            font.pixelSize: 10
            font.bold: true
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    Rectangle {
        id: track
        objectName: "recordingTimelineTrack"
        x: trackRow.labelColumnWidth
        width: trackRow.trackWidth
        height: parent.height
        radius: 6
        color: "#FF0B1220"

        Repeater {
            model: trackRow.row.intervals
            Rectangle {
                id: segment
                required property var modelData
                objectName: modelData.media ? "recordingTimelineMedia" : "recordingTimelineGap"
                x: modelData.start * trackRow.trackWidth
                width: modelData.width * trackRow.trackWidth
                height: track.height
                radius: 6
                color: modelData.media ? trackRow.row.markerColor : "#FF1F2937"
                border.width: 1
                border.color: modelData.media ? Qt.rgba(trackRow.row.markerColor.r, trackRow.row.markerColor.g,
                                                        trackRow.row.markerColor.b, 0.9)
                                              : "#FF334155"
                clip: true

                Text {
                    objectName: "recordingTimelineSegmentTime"
                    visible: segment.width >= 82
                    x: 4
                    width: segment.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: segment.modelData.text
                    color: segment.modelData.media ? "#FFFFFFFF" : "#FFCBD5E1"
                    font.pixelSize: 9
                    font.weight: segment.modelData.media ? Font.DemiBold : Font.Medium
                    elide: Text.ElideNone
                    maximumLineCount: 1
                    clip: true
                }
            }
        }

        RecordingTimelineMarksLayer {
            width: track.width
            height: track.height
            marks: trackRow.row.marks
        }
    }
}
