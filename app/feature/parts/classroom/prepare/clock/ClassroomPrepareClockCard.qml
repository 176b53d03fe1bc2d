import QtQuick
import Velmora.App
import Velmora.I18n

// The time used and the total time of a started training, on a card of
// 469 : 118 (the height follows the width): the left panel (248/469 of the
// width, under its inner glow) overlapping the right one (from 221/469), and
// over both, 24 px in from the sides, the elapsed item and the total item
// with free space shared 2 : 8 : 2 around them. The elapsed time counts up
// once a second on the window's scheduler (ClockCardModel).
Item {
    id: card
    objectName: "clockCard"
    // ms since the epoch, or undefined
    property var startTime
    property var endTime
    // the training's length in ms
    property real totalDuration: 0
    // The session whose server clock the card reads; null: the window's clock.
    property ClassroomFrameScope scope: null

    readonly property alias elapsedText: model.elapsedText
    readonly property alias totalText: model.totalText

    implicitWidth: 469
    implicitHeight: width * 118 / 469

    ClockCardModel {
        id: model
        scope: card.scope
        startTime: card.startTime
        endTime: card.endTime
        totalDurationMs: card.totalDuration
    }

    // A value above a row of its icon, 4 px and its label; spacing 6. The
    // value's digits sit in cells of the widest digit, so it keeps its width
    // as the seconds change.
    component ClockTimeItem: Column {
        id: timeItem
        property Component icon
        property string label
        property string value
        property bool isHighlighted: false

        spacing: 6

        Row {
            objectName: "clockTimeValue"
            readonly property string text: timeItem.value
            readonly property real digitWidth: {
                let widest = 0
                for (let d = 0; d <= 9; ++d)
                    widest = Math.max(widest, valueMetrics.advanceWidth(String(d)))
                return widest
            }

            FontMetrics {
                id: valueMetrics
                font.pixelSize: 28
                font.weight: Font.Medium
            }
            Repeater {
                model: timeItem.value.length
                Text {
                    readonly property string glyph: timeItem.value.charAt(index)
                    width: glyph >= "0" && glyph <= "9" ? parent.digitWidth : valueMetrics.advanceWidth(glyph)
                    horizontalAlignment: Text.AlignHCenter
                    text: glyph
                    color: timeItem.isHighlighted ? "#FFFFFFFF" : "#FF9CA2A6"
                    font.pixelSize: 28
                    font.weight: Font.Medium
                }
            }
        }
        Row {
            spacing: 4

            Loader {
                sourceComponent: timeItem.icon
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "clockTimeLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: timeItem.label
                color: timeItem.isHighlighted ? "#FFFFFFFF" : "#FF8FA3BF"
                font.pixelSize: 12
            }
        }
    }

    ClassroomPrepareClockCardRightVectorGraphic {
        x: card.width * 221 / 469
        width: card.width * 248 / 469
        height: card.height
    }
    Item {
        width: card.width * 248 / 469
        height: card.height

        ClassroomPrepareClockCardLeftVectorGraphic {
            anchors.fill: parent
        }
        ClockCardLeftGlow {
            objectName: "clockCardLeftGlow"
            anchors.fill: parent
        }
    }

    Item {
        id: row
        // The free space of the row, shared 2 : 8 : 2.
        readonly property real free: Math.max(0, width - elapsedItem.width - totalItem.width)
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24

        ClockTimeItem {
            id: elapsedItem
            objectName: "clockCardElapsed"
            x: row.free * 2 / 12
            anchors.verticalCenter: parent.verticalCenter
            icon: ClassroomPrepareClockUsedVectorGraphic {}
            label: I18n.t.classroom.clockCard.elapsed
            value: model.elapsedText
            isHighlighted: true
        }
        ClockTimeItem {
            id: totalItem
            objectName: "clockCardTotal"
            x: elapsedItem.x + elapsedItem.width + row.free * 8 / 12
            anchors.verticalCenter: parent.verticalCenter
            icon: ClassroomPrepareClockTotalVectorGraphic {}
            label: I18n.t.classroom.clockCard.trainingDuration
            value: model.totalText
            isHighlighted: false
        }
    }
}
