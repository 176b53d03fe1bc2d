import QtQuick
import QtQuick.Controls.Material

// One metric in the network details' legend: its dot, label, unit and
// summary ("No data", or its peak and average).
Row {
    id: item
    property string label
    property string unit
    property color dotColor
    property string summary

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: 8
        height: 8
        radius: 4
        color: item.dotColor
    }
    Item { width: 6; height: 1 }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: item.label
        color: "#FFE2E8F0"
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }
    Item { width: 4; height: 1 }
    Label {
        anchors.verticalCenter: parent.verticalCenter
        text: item.unit
        color: "#FF64748B"
        font.pixelSize: 10  // 9.5 (whole pixels only)
    }
    Item { width: 6; height: 1 }
    Label {
        objectName: "recordingNetworkLegendSummary"
        anchors.verticalCenter: parent.verticalCenter
        text: item.summary
        color: "#FFCBD5E1"
        font.pixelSize: 10
    }
}
