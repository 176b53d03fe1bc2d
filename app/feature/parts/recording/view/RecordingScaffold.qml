import QtQuick
import Velmora.App

// The review's frame: the header, and below it over the classroom and star
// backgrounds the body of the holder's status (10 px margins at the left, top
// and right; 96 px at the bottom when ready, for the controls bar, else 20
// px). The controls bar and the timeline panel go into their slots; the
// panel's flag lives as long as the frame.
Item {
    id: scaffold
    required property QtObject view
    readonly property QtObject holder: view ? view.state : null
    readonly property bool ready: holder !== null && holder.ready
    readonly property string status: holder ? holder.status : "loading"
    property bool timelineShown: false

    // What the ready review shows besides its ready view: the controls bar
    // (along the bottom) and the timeline panel (above the bar).
    property Component controlsBar: null
    property Component timelinePanel: null

    RecordingHeaderView {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        view: scaffold.view
    }

    ClassroomBackground {
        id: area
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

        StarBackground {
            anchors.fill: parent

            Item {
                id: body
                objectName: "recordingBody"
                anchors {
                    fill: parent
                    leftMargin: 10
                    topMargin: 10
                    rightMargin: 10
                    bottomMargin: scaffold.ready ? 96 : 20
                }

                RecordingFeedbackLoadingView {
                    anchors.fill: parent
                    visible: scaffold.status === "loading"
                    holder: scaffold.holder
                }
                RecordingFeedbackEmptyView {
                    anchors.fill: parent
                    visible: scaffold.status === "empty"
                    bizId: scaffold.view ? scaffold.view.bizId : ""
                }
                RecordingFeedbackFailureView {
                    anchors.fill: parent
                    visible: scaffold.status === "failure"
                    holder: scaffold.holder
                    onReload: scaffold.view.reload()
                }
                Loader {
                    objectName: "recordingReadySlot"
                    anchors.fill: parent
                    active: scaffold.status === "ready"
                    visible: active
                    sourceComponent: RecordingReadyView { view: scaffold.view.ready }
                }
            }

            Loader {
                objectName: "recordingTimelineSlot"
                anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 102 }
                width: Math.min(1100, parent.width - 24)
                active: scaffold.ready && scaffold.timelineShown
                sourceComponent: scaffold.timelinePanel
            }
            Loader {
                objectName: "recordingControlsSlot"
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                active: scaffold.ready
                sourceComponent: scaffold.controlsBar
            }
        }
    }
}
