import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Velmora.I18n
import Velmora.App

// The page of the configuration changes dialog
// (showRecordingConfigChangesDialog): `changes` is
// RecordingConfigChangesContent::toVariant() (not `content`: that name is the
// overlay's slot for the box). A tap beside the box or its
// close button closes it. The box is at most 460 wide and 440 high and only
// as high as it needs; the list scrolls inside it.
DialogOverlay {
    id: page
    required property DialogSession dialog
    property var changes: ({})

    dismissible: true
    barrierLabel: dialog ? dialog.barrierLabel : ""
    onDismissed: if (page.dialog) page.dialog.close(false)

    readonly property color lightText: "#FFE2E8F0"
    readonly property color mutedText: "#FF94A3B8"
    // A font size in pixels that need not be whole (pixelSize takes whole
    // pixels only), through the screen's logical density.
    function pixels(size) { return size * 72 / (Screen.logicalPixelDensity * 25.4) }
    function escaped(text) {
        return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
    }
    function span(text, color, weight) {
        return "<span style=\"color:" + color + ";font-weight:" + weight + "\">" + escaped(text) + "</span>"
    }

    Rectangle {
        id: box
        objectName: "recordingConfigChangesDialog"
        readonly property real chrome: 12 + titleRow.height + 4 + subtitle.implicitHeight + 10 + 16
        implicitWidth: 460
        implicitHeight: Math.min(440, chrome + rows.implicitHeight)
        radius: 12
        color: "#FF0F172A"
        border.width: 1
        border.color: "#1FFFFFFF"
        clip: true

        Item {
            id: titleRow
            x: 18
            y: 12
            width: box.width - 18 - 12
            height: Math.max(title.implicitHeight, closeButton.height)
            Label {
                id: title
                anchors { left: parent.left; right: closeButton.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                text: I18n.t.recording.configChanges.title
                color: "#FFF8FAFC"
                font.pixelSize: 14
                font.bold: true
                elide: Text.ElideRight
            }
            ToolButton {
                id: closeButton
                objectName: "recordingConfigChangesClose"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: Math.max(24, implicitWidth)
                height: Math.max(24, implicitHeight)
                padding: 0
                hoverEnabled: true
                Accessible.name: I18n.t.common.close
                ToolTip.visible: hovered
                ToolTip.text: I18n.t.common.close
                contentItem: AppFIcon {
                    size: 16
                    color: page.mutedText
                    icon: ({
                        name: "svg",
                        attributes: { xmlns: "http://www.w3.org/2000/svg", viewBox: "0 0 24 24", fill: "none" },
                        children: [
                            { name: "path", attributes: { d: "M6 6l12 12M18 6L6 18", stroke: "black", strokeWidth: "2",
                                                          strokeLinecap: "round" }, children: [] }
                        ]
                    })
                }
                onClicked: if (page.dialog) page.dialog.close(false)
            }
        }
        Label {
            id: subtitle
            objectName: "recordingConfigChangesSubtitle"
            anchors { left: titleRow.left; right: titleRow.right; top: titleRow.bottom; topMargin: 4 }
            text: page.changes.subtitle || ""
            color: page.mutedText
            font.pointSize: page.pixels(10.5)
            wrapMode: Text.Wrap
        }
        Flickable {
            id: list
            objectName: "recordingConfigChangesList"
            anchors { left: titleRow.left; right: titleRow.right; top: subtitle.bottom; topMargin: 10 }
            height: Math.max(0, box.height - y - 16)
            contentWidth: width
            contentHeight: rows.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            clip: true
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > list.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            Column {
                id: rows
                width: list.width
                Repeater {
                    model: page.changes.rows || []
                    Row {
                        id: row
                        objectName: "recordingConfigChangeRow"
                        required property var modelData
                        width: rows.width
                        topPadding: 3
                        bottomPadding: 3
                        spacing: 10
                        Label {
                            objectName: "recordingConfigChangeTime"
                            width: 58
                            text: row.modelData.time
                            color: page.mutedText
                            font.pointSize: page.pixels(10.5)
                        }
                        Text {
                            objectName: "recordingConfigChangeText"
                            width: row.width - 58 - row.spacing
                            textFormat: Text.RichText
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            font.pixelSize: 11
                            color: page.lightText
                            text: page.span(row.modelData.key, page.lightText, 600)
                                  + page.span("\u00a0\u00a0" + row.modelData.from, page.lightText, 400)
                                  + page.span(" → ", page.mutedText, 400)
                                  + page.span(row.modelData.to, page.lightText, 600)
                        }
                    }
                }
            }
        }
    }
}
