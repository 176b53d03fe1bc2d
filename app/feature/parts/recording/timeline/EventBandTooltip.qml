import QtQuick
import QtQuick.Controls
import Velmora.App

// The tooltip of a band or a marker cluster, as a child of the element.
// It shows once the pointer has rested on the element for 120 ms; a tap
// does not dismiss it; with a details button it stays 300 ms after the
// pointer leaves (long enough to reach the button), otherwise it goes at
// once. Both waits run on the window's clock.
//
// `hovered`: the pointer is on the element. Just before it shows it emits
// opening(), whose handler sets `content`: {headline, body (rich text),
// details}, in the language of that moment.
Item {
    id: tip
    property bool hovered: false
    readonly property bool shown: shownNow
    signal opening()
    signal details()

    property bool shownNow: false
    property var content: ({})
    readonly property bool hasDetails: content.details === true
    readonly property bool tipHovered: pointerOnTip.hovered

    onHoveredChanged: update()
    onTipHoveredChanged: update()

    function update() {
        if (hovered || (tipHovered && shownNow)) {
            keepWait.stop()
            if (!shownNow && hovered && !showWait.running)
                showWait.restart()
            return
        }
        showWait.stop()
        if (shownNow && hasDetails) {
            keepWait.restart()
        } else {
            shownNow = false
        }
    }

    WindowAnimation {
        id: showWait
        duration: 120
        onFinished: {
            if (!tip.hovered)
                return
            tip.opening()
            tip.shownNow = true
        }
    }
    WindowAnimation {
        id: keepWait
        duration: 300
        onFinished: {
            if (!tip.hovered && !tip.tipHovered)
                tip.shownNow = false
        }
    }

    ToolTip {
        id: popup
        objectName: "eventBandTooltip"
        parent: tip.parent
        visible: tip.shownNow
        delay: 0
        timeout: -1
        closePolicy: Popup.NoAutoClose
        // While its text is still being laid out the content overflows
        // the box; clipped, it cannot take the hover from the element.
        clip: true
        leftPadding: 9
        rightPadding: 9
        topPadding: 6
        bottomPadding: 6
        x: ((parent ? parent.width : 0) - implicitWidth) / 2
        y: -implicitHeight - 4

        background: Rectangle {
            color: "#F20F172A"
            radius: 6
            border.width: 1
            border.color: "#FF475569"
        }
        contentItem: Column {
            spacing: 0
            HoverHandler { id: pointerOnTip }
            Row {
                spacing: 8
                Text {
                    objectName: "eventBandTooltipHeadline"
                    text: tip.content.headline || ""
                    color: "white"
                    font.pixelSize: 11  // 10.5 rounded: pixel sizes are whole
                    font.bold: true
                    lineHeight: 1.35
                    width: Math.min(implicitWidth, 342 - (detailsButton.visible ? detailsButton.width + 8 : 0))
                    wrapMode: Text.Wrap
                }
                EventBandTooltipDetailsButton {
                    id: detailsButton
                    visible: tip.hasDetails
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: tip.details()
                }
            }
            Text {
                objectName: "eventBandTooltipBody"
                visible: text.length > 0
                text: tip.content.body || ""
                textFormat: Text.RichText
                color: "white"
                font.pixelSize: 11  // 10.5 rounded: pixel sizes are whole
                lineHeight: 1.35
                width: Math.min(implicitWidth, 342)
                wrapMode: Text.Wrap
            }
        }
    }
}
