import QtQuick
import QtQuick.Controls
import Velmora.App
import Velmora.I18n

// The issue-summary box: a borderless multi-line field filling it
// ("settingsUploadLogSummary") and, under it at the right, the counter
// ("settingsUploadLogCounter") of the holder's summary length out of 1000.
// The field takes at most 1000 UTF-16 units (what goes beyond is cut) and
// emits edited() with its whole text when that differs from the holder's;
// when the holder's summary differs from the field, the field takes it with
// the caret at its end.
Rectangle {
    id: box

    // The holder's summary and its length.
    property string description
    property int descriptionLength: 0
    property bool phone: false
    readonly property int maxLength: 1000

    signal edited(string text)

    implicitHeight: phone ? 132 : 92
    radius: 8
    color: "#FF1B2B47"
    border.width: 1
    border.color: field.activeFocus ? "#FF44F6FF" : "#FF3E506D"

    function follow() {
        if (field.text === box.description) return
        field.text = box.description
        field.cursorPosition = field.length
    }
    onDescriptionChanged: follow()

    ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.margins: 1
        anchors.bottomMargin: 26
        clip: true

        TextArea {
            id: field
            objectName: "settingsUploadLogSummary"
            wrapMode: TextEdit.Wrap
            background: null
            leftPadding: 12
            rightPadding: 12
            topPadding: 10
            bottomPadding: 4
            color: "#FFE5E7EB"
            placeholderText: I18n.t.settings.uploadLog.hint
            placeholderTextColor: "#FF6B7280"
            selectionColor: "#8044F6FF"
            font.family: "PingFang SC"
            font.pixelSize: 14

            Component.onCompleted: box.follow()
            onTextChanged: {
                if (length > box.maxLength) {
                    const caret = Math.min(cursorPosition, box.maxLength)
                    text = text.substring(0, box.maxLength)
                    cursorPosition = caret
                    return
                }
                if (text !== box.description) box.edited(text)
            }
        }
    }

    Text {
        objectName: "settingsUploadLogCounter"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 12
        anchors.bottomMargin: 8
        text: I18n.t.settings.uploadLog.counter({ current: box.descriptionLength, total: box.maxLength })
        color: "#FF6B7280"
        font.family: "PingFang SC"
        font.pixelSize: 12
    }
}
