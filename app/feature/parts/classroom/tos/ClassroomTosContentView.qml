import QtQuick
import Velmora.App

// The terms text, selectable, in a vertical scroll view (inset 20 on the
// left, right and bottom). It reports once (reachedEnd()) when the text was
// scrolled to within 4 px of its end, or fits without scrolling; until
// then the scroll hint lies over its bottom edge. The text is shown as plain
// text: what the server sends is never read as markup.
Item {
    id: view

    property string content
    property color backgroundColor
    // Set once the end was reached; never cleared.
    readonly property bool endReached: watch.reachedEnd
    signal reachedEnd()

    ScrollEndWatch {
        id: watch
    }

    // Read once the scene's sizes settled: a text that has no size yet
    // neither fits nor ends.
    function check() {
        if (watch.reachedEnd || flick.width <= 0 || flick.height <= 0 || text.width <= 0 || text.height <= 0)
            return
        if (watch.update(flick.contentY - flick.originY, flick.contentHeight - flick.height))
            view.reachedEnd()
    }

    Flickable {
        id: flick
        objectName: "tosScroll"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: text.height + 20
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds

        onContentYChanged: Qt.callLater(view.check)
        onContentHeightChanged: Qt.callLater(view.check)
        onHeightChanged: Qt.callLater(view.check)

        TextEdit {
            id: text
            objectName: "tosText"
            x: 20
            width: flick.width - 40
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: view.content
            color: "#FFD1D5DB"
            selectionColor: "#664CC793"
            selectedTextColor: "#FFFFFFFF"
            font.pixelSize: 14
        }
        TextLineHeight {
            document: text.textDocument
            factor: 1.7
        }
    }

    ClassroomTosScrollHint {
        objectName: "tosScrollHint"
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: !watch.reachedEnd
        color: view.backgroundColor
    }

    Component.onCompleted: Qt.callLater(view.check)
}
