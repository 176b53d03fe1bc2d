import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Media

// The diagnostics page of a media check: the room, the own camera and the
// camera of every other user who publishes one.
Rectangle {
    id: page
    objectName: "mediaCheck"
    color: "#101216"

    // Goes before the page when the window closes.
    required property QtObject check
    readonly property bool live: check !== null

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        Label {
            objectName: "mediaCheckTitle"
            text: page.live ? "Room " + page.check.roomId + " as " + page.check.userId + " - " + page.check.status : ""
            color: "#e6e8ec"
            font.pixelSize: 16
        }

        Flow {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            Column {
                spacing: 4
                TrtcVideoView {
                    objectName: "localVideo"
                    width: 480
                    height: 300
                    onViewCreated: (viewId) => { if (page.live) page.check.localViewCreated(viewId) }
                }
                Label { text: page.live ? page.check.userId + " (me)" : ""; color: "#9aa1ad" }
            }

            Repeater {
                model: page.live ? page.check.cameraUsers : []
                delegate: Column {
                    required property string modelData
                    spacing: 4
                    TrtcVideoView {
                        objectName: "remoteVideo"
                        width: 480
                        height: 300
                        onViewCreated: (viewId) => { if (page.live) page.check.remoteViewCreated(parent.modelData, viewId) }
                    }
                    Label { text: parent.modelData; color: "#9aa1ad" }
                }
            }
        }
    }
}
