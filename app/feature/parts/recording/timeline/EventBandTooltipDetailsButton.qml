import QtQuick
import Velmora.I18n

// "Details" in a small chip inside a band's or cluster's tooltip.
Rectangle {
    id: button
    signal tapped()

    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 4
    radius: 4
    color: area.containsMouse ? "#4D94A3B8" : "#3394A3B8"

    Text {
        id: label
        anchors.centerIn: parent
        text: I18n.t.recording.timeline.details
        color: "#FF7DD3FC"
        font.pixelSize: 10
    }
    MouseArea {
        id: area
        objectName: "eventBandTooltipDetails"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: button.tapped()
    }
}
