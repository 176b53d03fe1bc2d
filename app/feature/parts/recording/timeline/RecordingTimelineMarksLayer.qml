import QtQuick
import Velmora.App

// A row's bands and configuration-marker clusters over its track (x = 0 at the
// track's left edge), each with its tooltip. A tap on a band or a cluster
// seeks through the row and goes no further; on a row without a seek action
// taps pass through to what lies below.
Item {
    id: marksLayer
    property RecordingTimelineMarks marks

    Binding {
        target: marksLayer.marks
        property: "trackWidth"
        value: marksLayer.width
        when: marksLayer.marks !== null
    }

    Repeater {
        model: marksLayer.marks ? marksLayer.marks.bands : []
        Item {
            id: element
            required property var modelData
            required property int index
            objectName: "eventBand" + index
            x: modelData.x
            width: modelData.width
            height: marksLayer.height

            EventBandFade {
                anchors.fill: parent
                stops: element.modelData.fadeStops
                NetworkBand {
                    visible: element.modelData.kind === "network"
                    anchors.fill: parent
                    overlays: element.modelData.overlays
                    segments: element.modelData.segments
                }
                Item {
                    // App presence: a violet bar in a 9 px strip at the top.
                    visible: element.modelData.kind === "appPresence"
                    width: parent.width
                    height: 9
                    Rectangle {
                        y: 1
                        width: parent.width
                        height: 4
                        radius: 2
                        color: "#EBA78BFA"
                        border.width: 1
                        border.color: "#CC0F172A"
                    }
                }
            }
            MouseArea {
                id: area
                // A presence band takes the pointer only on its strip.
                width: parent.width
                height: element.modelData.kind === "appPresence" ? 9 : parent.height
                acceptedButtons: element.modelData.seekable ? Qt.LeftButton : Qt.NoButton
                cursorShape: element.modelData.seekable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: marksLayer.marks.tapBand(element.index)
                HoverHandler { id: bandHover }
            }
            EventBandTooltip {
                objectName: "eventBandTooltip" + element.index
                anchors.fill: area
                hovered: bandHover.hovered
                onOpening: content = marksLayer.marks.bandTooltip(element.index)
                onDetails: marksLayer.marks.openBandDetails(element.index)
            }
        }
    }

    Repeater {
        model: marksLayer.marks ? marksLayer.marks.clusters : []
        Item {
            id: cluster
            required property var modelData
            required property int index
            objectName: "configMarkers" + index
            x: modelData.x
            width: modelData.width
            height: marksLayer.height

            ConfigMarkerDiamond {
                anchors.centerIn: parent
            }
            MouseArea {
                id: clusterArea
                anchors.fill: parent
                acceptedButtons: cluster.modelData.seekable ? Qt.LeftButton : Qt.NoButton
                cursorShape: cluster.modelData.seekable ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: marksLayer.marks.tapCluster(cluster.index)
                HoverHandler { id: clusterHover }
            }
            EventBandTooltip {
                objectName: "configMarkersTooltip" + cluster.index
                anchors.fill: parent
                hovered: clusterHover.hovered
                onOpening: content = marksLayer.marks.clusterTooltip(cluster.index)
                onDetails: marksLayer.marks.openClusterDetails(cluster.index)
            }
        }
    }
}
