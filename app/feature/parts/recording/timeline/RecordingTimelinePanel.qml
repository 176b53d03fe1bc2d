import QtQuick
import Velmora.App
import Velmora.I18n

// The review's timeline panel: a dark card with the header (title, time
// range, legend, total) and the body, one gesture surface over the rows, the
// playhead's bubble and the playhead. `timeline` is the screen's
// RecordingTimelinePanelController; closing the panel discards what it was
// doing.
Rectangle {
    id: panel
    objectName: "recordingTimelinePanel"
    required property QtObject timeline

    implicitHeight: 200
    radius: 14
    color: "#E60F172A"
    border.width: 1
    border.color: "#1FFFFFFF"

    Component.onDestruction: timeline.discard()

    Connections {
        target: I18n
        function onChanged() { panel.timeline.refreshTexts() }
    }
    Binding { target: panel.timeline; property: "headerWidth"; value: header.width }
    Binding { target: panel.timeline; property: "bodyWidth"; value: body.width }

    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 10; rightMargin: 10; topMargin: 8 }
        height: 16

        Text {
            id: title
            anchors.verticalCenter: parent.verticalCenter
            text: I18n.t.recording.controls.timeline
            color: "#FFFFFFFF"
            font.pixelSize: 12
            font.bold: true
        }
        Text {
            objectName: "recordingTimelineRange"
            anchors.verticalCenter: parent.verticalCenter
            x: title.width + 8
            width: Math.max(0, total.x - 8 - x - (legendSlot.visible ? legendSlot.width + 8 : 0))
            text: panel.timeline.timeRangeText
            color: "#FFCBD5E1"
            font.pixelSize: 10
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Item {
            id: legendSlot
            objectName: "recordingTimelineLegend"
            anchors.verticalCenter: parent.verticalCenter
            x: total.x - 8 - width
            visible: panel.timeline.legendShown
            width: legend.implicitWidth
            height: parent.height
            TimelineLegend {
                id: legend
                anchors.verticalCenter: parent.verticalCenter
                entries: panel.timeline.legendEntries
            }
        }
        Text {
            id: total
            objectName: "recordingTimelineTotal"
            anchors.verticalCenter: parent.verticalCenter
            x: parent.width - width
            text: panel.timeline.totalText
            color: "#FFCBD5E1"
            font.pixelSize: 10
        }
    }

    MouseArea {
        id: body
        objectName: "recording-timeline-surface"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom
                  leftMargin: 10; rightMargin: 10; topMargin: 6; bottomMargin: 8 }
        enabled: !panel.timeline.seeking
        preventStealing: true
        property real pressX: 0
        property bool dragging: false

        onPressed: mouse => { pressX = mouse.x; dragging = false }
        onPositionChanged: mouse => {
            if (!dragging && Math.abs(mouse.x - pressX) < Qt.styleHints.startDragDistance) return
            if (!dragging) {
                dragging = true
                panel.timeline.dragStart(mouse.x)
            } else {
                panel.timeline.dragUpdate(mouse.x)
            }
        }
        onReleased: mouse => {
            if (dragging) {
                dragging = false
                panel.timeline.dragEnd()
            } else {
                panel.timeline.tap(mouse.x)
            }
        }
        onCanceled: {
            if (!dragging) return
            dragging = false
            panel.timeline.dragCancel()
        }

        Column {
            y: 22
            width: parent.width
            spacing: 6

            RecordingTimelineRuler {
                objectName: "recordingTimelineRuler"
                visible: panel.timeline.ruler
                width: parent.width
                ticks: panel.timeline.rulerTicks
                labelColumnWidth: panel.timeline.labelColumnWidth
                trackWidth: panel.timeline.trackWidth
            }
            Repeater {
                model: panel.timeline.rows
                RecordingTimelineTrackRow {
                    required property var modelData
                    width: parent.width
                    row: modelData
                    labelColumnWidth: panel.timeline.labelColumnWidth
                    trackWidth: panel.timeline.trackWidth
                }
            }
        }

        RecordingTimelineBubble {
            objectName: "recordingTimelineBubble"
            x: panel.timeline.bubbleX
            y: -2
            text: panel.timeline.bubbleText
            seeking: panel.timeline.seeking
            active: panel.timeline.active
        }

        Rectangle {
            objectName: "recordingTimelinePlayhead"
            x: panel.timeline.playheadX - 1
            y: 24
            width: 2
            height: Math.max(0, body.height - 26)
            radius: 1
            color: panel.timeline.active ? "#FFDF3939" : "#FFFFFFFF"
        }
    }
}
