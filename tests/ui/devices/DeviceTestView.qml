// A minimal device-test panel over the device holder: the three device
// lists, the camera preview, and the microphone and speaker tests with their
// ten-segment level meters.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmora.Media

Rectangle {
    id: page
    width: 1040
    height: 560
    color: "#f5f6f8"
    required property var devices

    component LevelMeter: Row {
        property real level: 0
        spacing: 4
        Repeater {
            model: 10
            Rectangle {
                required property int index
                width: 22
                height: 10
                radius: 2
                color: page.devices && parent.level * 10 > index + 0.5 ? "#2f9e5b" : "#d9dce1"
            }
        }
    }

    component DeviceRow: ColumnLayout {
        id: row
        property string title
        property var options: []
        property string currentId: ""
        property bool hasMeter: false
        property real level: 0
        property string buttonText: ""
        property string message: ""
        property string error: ""
        signal picked(string id)
        signal test()
        spacing: 6
        Label { text: row.title; font.pixelSize: 15; font.bold: true; color: "#1f2329" }
        RowLayout {
            spacing: 12
            ComboBox {
                objectName: row.title + "List"
                Layout.preferredWidth: 260
                model: row.options
                textRole: "label"
                valueRole: "id"
                currentIndex: Math.max(0, indexOfValue(row.currentId))
                onActivated: row.picked(currentValue)
            }
            Button {
                visible: row.buttonText !== ""
                text: row.buttonText
                onClicked: row.test()
            }
            LevelMeter { visible: row.hasMeter; level: row.level }
        }
        Label {
            objectName: row.title + "ListText"
            text: row.options.map(o => o.label).join("  ·  ")
            color: "#646a73"
            font.pixelSize: 12
        }
        Label { text: row.message; color: "#646a73"; visible: text !== ""; font.pixelSize: 12 }
        Label { text: row.error; color: "#d83931"; visible: text !== ""; font.pixelSize: 12 }
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        Rectangle {
            Layout.preferredWidth: 320
            Layout.preferredHeight: 200
            Layout.alignment: Qt.AlignTop
            color: "black"
            TrtcVideoView {
                anchors.fill: parent
                onViewCreated: (viewId) => page.devices.attachCamera(viewId)
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 18
            DeviceRow {
                title: "Camera"
                options: page.devices.cameraOptions
                currentId: page.devices.cameraId
                message: page.devices.cameraMessage
                error: page.devices.cameraError
                onPicked: (id) => page.devices.select("camera", id)
            }
            DeviceRow {
                title: "Microphone"
                options: page.devices.microphoneOptions
                currentId: page.devices.microphoneId
                hasMeter: true
                level: page.devices.microphoneLevel
                buttonText: page.devices.microphoneRunning ? "Stop check" : "Check microphone"
                message: page.devices.microphoneMessage
                error: page.devices.microphoneError
                onPicked: (id) => page.devices.select("microphone", id)
                onTest: page.devices.toggleMicrophone()
            }
            DeviceRow {
                title: "Speaker"
                options: page.devices.speakerOptions
                currentId: page.devices.speakerId
                hasMeter: true
                level: page.devices.speakerLevel
                buttonText: page.devices.speakerRunning ? "Stop playback" : "Play test tone"
                message: page.devices.speakerMessage
                error: page.devices.speakerError
                onPicked: (id) => page.devices.select("speaker", id)
                onTest: page.devices.toggleSpeaker()
            }
        }
    }
}
