import QtQuick
import QtQuick.Controls
import Velmora.App
import Velmora.I18n

// The ready review: the camera cards in a column at the left (scrolling when
// they do not fit), the shared screen's panel in the rest. `view` is the
// screen's RecordingReadyViewController.
Item {
    id: ready
    required property QtObject view

    readonly property real sideWidth: view ? view.sideColumnWidth(width) : 100

    Flickable {
        id: side
        objectName: "recordingSideColumn"
        x: 10
        y: 10
        width: ready.sideWidth
        height: Math.max(0, ready.height - 10)
        contentHeight: cardColumn.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: cardColumn
            width: side.width
            spacing: 12
            Repeater {
                model: ready.view ? ready.view.cards : []
                delegate: RecordingCameraCard {
                    required property QtObject modelData
                    objectName: "recordingCameraCard_" + modelData.role
                    width: cardColumn.width
                    height: implicitHeight
                    model: modelData
                }
            }
        }
    }
    RecordingPanel {
        objectName: "recordingMainPanel"
        x: side.x + side.width + 10
        y: 10
        width: Math.max(0, ready.width - x - 10)
        height: Math.max(0, ready.height - 20)
        model: ready.view ? ready.view.panel : null
        title: ready.view ? ready.view.teacherName : ""
        message: ready.view && ready.view.panel.hasPerspective ? I18n.t.recording.ready.screenShareNoFrame
                                                               : I18n.t.recording.ready.screenShareEmpty
    }
}
