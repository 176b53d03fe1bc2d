import QtQuick
import QtQuick.Shapes

// A 20 × 20 check box. It changes only with an action (`hasOnChanged`); a
// tap then emits toggled() with the new value, which the owner stores back
// in `value`. Without an action it is disabled: grey fill, basic cursor.
// A disabled box shows its grey fill even when selected.
Item {
    id: box

    property bool value: false
    property bool hasOnChanged: true
    readonly property bool disabled: !hasOnChanged

    signal toggled(bool value)

    implicitWidth: 20
    implicitHeight: 20

    Rectangle {
        objectName: "checkboxFill"
        anchors.fill: parent
        radius: 4
        border.width: 1.5
        border.color: "#FF6B7280"
        color: box.disabled ? "#FF374151" : box.value ? "#FF4CC793" : "transparent"
    }

    // The white tick, drawn in the middle 12 × 12.
    Shape {
        objectName: "checkboxTick"
        anchors.centerIn: parent
        width: 12
        height: 12
        visible: box.value
        ShapePath {
            strokeColor: "#FFFFFFFF"
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 1.5; startY: 6.5
            PathLine { x: 4.8; y: 9.8 }
            PathLine { x: 10.5; y: 2.5 }
        }
    }

    HoverHandler {
        cursorShape: box.disabled ? Qt.ArrowCursor : Qt.PointingHandCursor
    }

    TapHandler {
        enabled: !box.disabled
        gesturePolicy: TapHandler.DragThreshold
        onTapped: box.toggled(!box.value)
    }
}
