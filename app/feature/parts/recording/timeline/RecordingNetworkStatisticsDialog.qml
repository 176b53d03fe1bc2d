import QtQuick
import QtQuick.Controls.Material
import Velmora.I18n
import Velmora.App

// The page of the network quality details (showRecordingNetworkStatisticsDialog):
// `details` is RecordingNetworkStatisticsDialogContent::toVariant()
// (`content` is the overlay's own slot). A tap
// beside the dialog closes it, as its close button does.
DialogOverlay {
    id: page
    required property DialogSession dialog
    property var details: ({})

    dismissible: true
    barrierLabel: dialog ? dialog.barrierLabel : ""
    onDismissed: if (page.dialog) page.dialog.close(false)

    Rectangle {
        id: box
        objectName: "recordingNetworkStatisticsDialog"
        implicitWidth: 620
        implicitHeight: body.implicitHeight + 12 + 16
        radius: 12
        color: "#FF0F172A"
        border.width: 1
        border.color: "#1FFFFFFF"
        clip: true

        Flickable {
            anchors.fill: parent
            contentWidth: width
            contentHeight: body.implicitHeight + 12 + 16
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: body
                x: 18
                y: 12
                width: box.width - 18 - 12

                Item {
                    width: parent.width
                    height: Math.max(title.implicitHeight, 24)
                    Label {
                        id: title
                        objectName: "recordingNetworkStatisticsTitle"
                        anchors { left: parent.left; right: closeButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        text: I18n.t.recording.networkStatistics.title
                        color: "#FFF8FAFC"
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        elide: Text.ElideRight
                    }
                    Item {
                        id: closeButton
                        objectName: "recordingNetworkStatisticsClose"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        width: 24
                        height: 24
                        ToolTip.visible: closeHover.hovered
                        ToolTip.text: I18n.t.common.close
                        // The 16 px cross.
                        Repeater {
                            model: [45, -45]
                            Rectangle {
                                required property int modelData
                                anchors.centerIn: parent
                                width: 14
                                height: 1.6
                                radius: 0.8
                                color: closeHover.hovered ? "#FFFFFFFF" : "#FF94A3B8"
                                rotation: modelData
                            }
                        }
                        HoverHandler { id: closeHover; cursorShape: Qt.PointingHandCursor }
                        TapHandler { onTapped: if (page.dialog) page.dialog.close(false) }
                    }
                }
                Item { width: 1; height: 4 }
                Label {
                    objectName: "recordingNetworkStatisticsSubtitle"
                    width: parent.width
                    text: page.details.subtitle || ""
                    wrapMode: Text.Wrap
                    color: "#FF94A3B8"
                    font.pixelSize: 11  // 10.5 (whole pixels only)
                }
                Item { width: 1; height: 2 }
                Label {
                    objectName: "recordingNetworkStatisticsHint"
                    width: parent.width
                    text: page.details.samplingHint || ""
                    wrapMode: Text.Wrap
                    color: "#FF64748B"
                    font.pixelSize: 10
                }
                Item { width: 1; height: 10 }
                // 16 between the items of a line, 6 between lines: each item
                // carries its gaps, the last line's gap is cut off.
                Item {
                    width: parent.width
                    height: Math.max(0, legend.height - 6)
                    Flow {
                        id: legend
                        width: parent.width + 16
                        Repeater {
                            model: page.details.legend || []
                            Item {
                                required property var modelData
                                width: legendItem.implicitWidth + 16
                                height: legendItem.implicitHeight + 6
                                RecordingNetworkLegendItem {
                                    id: legendItem
                                    label: modelData.label
                                    unit: modelData.unit
                                    dotColor: modelData.color
                                    summary: modelData.summary
                                }
                            }
                        }
                    }
                }
                Item { width: 1; height: 10 }
                NetworkStatisticsChart {
                    id: chart
                    width: parent.width
                    height: 168
                    samples: page.details.samples || []
                    sessionStart: page.details.sessionStart || 0
                    rangeStart: page.details.rangeStart || 0
                    rangeEnd: page.details.rangeEnd || 0
                    font.family: title.font.family

                    RecordingNetworkHoverCard {
                        visible: chart.hovering
                        x: chart.cardX
                        y: chart.cardY
                        time: chart.hoverTime
                        values: chart.hoverValues
                        legend: page.details.legend || []
                    }
                }
            }
        }
    }
}
