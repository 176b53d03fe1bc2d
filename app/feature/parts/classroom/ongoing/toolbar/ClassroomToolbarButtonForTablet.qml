import QtQuick
import Velmora.App

// A button of the running session's toolbar: a flat rounded box with an icon
// above its label. White label while active; grey label, the content faded
// and a spinner over it while pending. A press always reports `tapped`, also
// while pending (the toolbar's actions guard against double presses).
Item {
    id: button

    property Component icon: null
    property string labelText: ""
    property bool active: false
    property bool pending: false

    signal tapped()

    readonly property real padding: 10
    readonly property color labelColor: pending ? "#FF707784" : active ? "#FFFFFFFF" : "#FFC3C3C3"

    Rectangle {
        objectName: "toolbarButtonBackground"
        anchors.fill: parent
        radius: 16
        color: "#33000000"
    }

    // The icon and the label, scaled down as a whole when the box is smaller.
    Item {
        id: area
        anchors.fill: parent
        anchors.margins: button.padding

        Column {
            id: content
            objectName: "toolbarButtonContent"
            anchors.centerIn: parent
            spacing: 6
            opacity: button.pending ? 0.3 : 1
            scale: Math.min(1, area.width / Math.max(1, implicitWidth), area.height / Math.max(1, implicitHeight))

            Loader {
                anchors.horizontalCenter: parent.horizontalCenter
                sourceComponent: button.icon
            }
            Text {
                objectName: "toolbarButtonLabel"
                anchors.horizontalCenter: parent.horizontalCenter
                text: button.labelText
                color: button.labelColor
                font.family: "PingFang SC"
                font.pixelSize: 12
                font.weight: Font.Medium
            }
        }
    }

    Spinner {
        objectName: "toolbarButtonSpinner"
        anchors.centerIn: parent
        visible: button.pending
        size: 20
        color: "#FFFFFFFF"
    }

    TapHandler {
        onTapped: button.tapped()
    }
}
