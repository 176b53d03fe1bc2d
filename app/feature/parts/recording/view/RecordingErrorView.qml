import QtQuick
import QtQuick.Controls.Material
import Velmora.I18n
import Velmora.App

// The screen of a link the review cannot use: a bar with a close button
// (the leave confirmation of `view`, RecordingErrorViewController) over the
// backgrounds and the two lines that say so.
Item {
    id: errorView
    objectName: "recordingErrorView"
    required property QtObject view

    Rectangle {
        id: bar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 30
        color: "#FF202124"

        Item {
            objectName: "recordingErrorClose"
            anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
            width: 30
            height: 30
            Repeater {
                model: [45, -45]
                Rectangle {
                    required property int modelData
                    anchors.centerIn: parent
                    width: 14
                    height: 2
                    radius: 1
                    color: "#FFFFFFFF"
                    rotation: modelData
                }
            }
            TapHandler { onTapped: errorView.view.leave() }
            HoverHandler { cursorShape: Qt.PointingHandCursor }
        }
    }

    ClassroomBackground {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        StarBackground {
            anchors.fill: parent
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 640)
                spacing: 20
                Label {
                    objectName: "recordingErrorTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t.recording.errorView.title
                    color: "#FFFFFFFF"
                    font.pixelSize: 28
                    font.weight: Font.DemiBold
                }
                Label {
                    objectName: "recordingErrorMessage"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: I18n.t.recording.errorView.message
                    color: "#B3FFFFFF"
                    font.pixelSize: 14
                }
            }
        }
    }
}
