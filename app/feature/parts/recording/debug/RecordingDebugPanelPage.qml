import QtQuick
import QtQuick.Controls.Material
import Velmora.I18n
import Velmora.App

// The page of the review's debug panel (showRecordingDebugPanel): `panel`
// is RecordingDebugPanelContent::toVariant(). A tap beside the panel does not
// close it; its close button does.
DialogOverlay {
    id: page
    required property DialogSession dialog
    // Not `content`: that name is the overlay's slot for the panel's box.
    property var panel: ({})

    dismissible: false
    barrierLabel: dialog ? dialog.barrierLabel : ""

    // The copy buttons' controller (a property: the overlay's one content
    // item is the panel).
    readonly property RecordingDebugPanelController copier: RecordingDebugPanelController {}

    component Section: Label {
        bottomPadding: 8
        color: "#FFFFFFFF"
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
    component Field: Row {
        id: field
        property string label
        property string value
        width: parent ? parent.width : 0
        topPadding: 2
        bottomPadding: 2
        Label {
            width: 90
            rightPadding: 6
            // A label longer than its slot ("Standard Duration") breaks
            // rather than running into the value.
            wrapMode: Text.Wrap
            text: field.label
            color: "#99FFFFFF"
            font.pixelSize: 12
        }
        TextEdit {
            width: field.width - 90
            text: field.value.length > 0 ? field.value : "—"
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            color: "#FFFFFFFF"
            font.pixelSize: 12
        }
    }
    component Box: Rectangle {
        default property alias items: boxColumn.data
        width: parent ? parent.width : 0
        height: boxColumn.implicitHeight + 24
        radius: 6
        color: "#FF292A2D"
        Column {
            id: boxColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        }
    }
    component CopyButton: Label {
        id: copyButton
        signal tapped()
        leftPadding: 20
        text: ""
        color: "#FF8AB4F8"
        font.pixelSize: 12
        // The copy glyph: two overlapping outlines.
        Repeater {
            model: [0, 4]
            Rectangle {
                required property int modelData
                x: modelData
                y: (copyButton.height - 14) / 2 + (4 - modelData)
                width: 10
                height: 10
                radius: 2
                color: "transparent"
                border.color: copyButton.color
                border.width: 1.5
            }
        }
        TapHandler { onTapped: copyButton.tapped() }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }

    Rectangle {
        objectName: "recordingDebugPanel"
        implicitWidth: 760
        implicitHeight: 620
        width: Math.min(760, page.width - 40)
        height: Math.min(620, page.height - 48)
        anchors.centerIn: parent
        radius: 8
        color: "#FF202124"
        clip: true

        Item {
            id: titleRow
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 12 + 30 + 8
            Label {
                anchors { left: parent.left; leftMargin: 20; right: closeButton.left; verticalCenter: closeButton.verticalCenter }
                text: I18n.t.recording.debug.title
                color: "#FFFFFFFF"
                font.pixelSize: 16
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Item {
                id: closeButton
                objectName: "recordingDebugClose"
                anchors { right: parent.right; rightMargin: 8; top: parent.top; topMargin: 12 }
                width: 30
                height: 30
                ToolTip.visible: closeHover.hovered
                ToolTip.text: I18n.t.common.close
                Repeater {
                    model: [45, -45]
                    Rectangle {
                        required property int modelData
                        anchors.centerIn: parent
                        width: 14
                        height: 2
                        radius: 1
                        color: "#FFFFFFFF"
                        rotation: modelData
                    }
                }
                HoverHandler { id: closeHover; cursorShape: Qt.PointingHandCursor }
                TapHandler { onTapped: if (page.dialog) page.dialog.close(false) }
            }
        }
        Rectangle {
            id: divider
            anchors { left: parent.left; right: parent.right; top: titleRow.bottom }
            height: 1
            color: "#33FFFFFF"
        }
        Flickable {
            anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
            contentHeight: bodyColumn.implicitHeight + 40
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: bodyColumn
                x: 20
                y: 20
                width: parent.width - 40

                Section { text: I18n.t.recording.debug.basicInfo }
                Repeater {
                    model: page.panel.basic || []
                    Field { required property var modelData; label: modelData.label; value: modelData.value }
                }
                Item { width: 1; height: 20 }
                Section { text: I18n.t.recording.debug.userInfo }
                Repeater {
                    model: page.panel.coach ? [page.panel.coach, page.panel.learner] : []
                    Column {
                        required property var modelData
                        required property int index
                        width: bodyColumn.width
                        Item { width: 1; height: index > 0 ? 10 : 0 }
                        Box {
                            Field { label: I18n.t.recording.debug.role; value: modelData.role }
                            Field { label: I18n.t.recording.debug.userName; value: modelData.name }
                            Field { label: I18n.t.recording.debug.userId; value: modelData.userId }
                        }
                    }
                }
                Item { width: 1; height: 20 }
                Item {
                    width: parent.width
                    height: Math.max(streamsHeading.implicitHeight, copyAll.implicitHeight)
                    Section {
                        id: streamsHeading
                        objectName: "recordingDebugStreamsHeading"
                        anchors { left: parent.left; right: copyAll.left }
                        text: page.panel.streamsHeading || ""
                    }
                    CopyButton {
                        id: copyAll
                        objectName: "copy-all-recording-urls"
                        anchors.right: parent.right
                        visible: page.panel.hasCopyAll === true
                        text: I18n.t.recording.debug.copyAllUrls
                        onTapped: page.copier.copy(page.panel.copyAllText, I18n.t.recording.debug.allUrlsCopied)
                    }
                }
                Item { width: 1; height: 10 }
                Label {
                    objectName: "recordingDebugNoStreams"
                    visible: (page.panel.streams || []).length === 0
                    text: I18n.t.recording.debug.noVideoStreams
                    color: "#80FFFFFF"
                    font.pixelSize: 13
                }
                Repeater {
                    model: page.panel.streams || []
                    Column {
                        id: stream
                        required property var modelData
                        required property int index
                        width: bodyColumn.width
                        Item { width: 1; height: stream.index > 0 ? 10 : 0 }
                        Box {
                            Label {
                                bottomPadding: 6
                                text: stream.modelData.heading
                                color: "#FFFFFFFF"
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                            Repeater {
                                model: stream.modelData.fields
                                Field { required property var modelData; label: modelData.label; value: modelData.value }
                            }
                            Item { width: 1; height: 8 }
                            Item {
                                width: parent.width
                                height: copyOne.implicitHeight
                                Label {
                                    anchors { left: parent.left; right: copyOne.left }
                                    text: I18n.t.recording.debug.videoStreamUrl
                                    color: "#99FFFFFF"
                                    font.pixelSize: 12
                                }
                                CopyButton {
                                    id: copyOne
                                    objectName: stream.modelData.copyKey
                                    anchors.right: parent.right
                                    text: I18n.t.common.copy
                                    onTapped: page.copier.copy(stream.modelData.url, I18n.t.recording.debug.urlCopied)
                                }
                            }
                            TextEdit {
                                width: parent.width
                                text: stream.modelData.url
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.WrapAnywhere
                                color: "#FF8AB4F8"
                                font.pixelSize: 12
                            }
                        }
                    }
                }
            }
        }
    }
}
