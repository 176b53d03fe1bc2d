import QtQuick
import Velmora.App

// The playhead's time above the timeline's body: an 80 × 18 pill, red while
// the playhead is dragged or a seek is pending, with a spinner while the seek
// runs.
Rectangle {
    id: bubble
    property string text
    property bool seeking: false
    property bool active: false

    width: 80
    height: 18
    radius: 9
    color: active ? "#7BFF5A5A" : "#FF0F172A"
    border.width: 1
    border.color: active ? "#FFDF3939" : "#33475569"

    Row {
        anchors.centerIn: parent
        spacing: 6
        Spinner {
            objectName: "recordingTimelineBubbleSpinner"
            anchors.verticalCenter: parent.verticalCenter
            visible: bubble.seeking
            size: 10
            strokeWidth: 1.5
        }
        Text {
            objectName: "recordingTimelineBubbleText"
            anchors.verticalCenter: parent.verticalCenter
            text: bubble.text
            color: "#FFFFFFFF"
            font.pixelSize: 10
            font.bold: true
        }
    }
}
