import QtQuick
import QtQuick.Shapes

// The bubble's arrow: a triangle 18 wide and 8 high pointing down.
Shape {
    id: arrow
    property color color: "#F21B2B47"
    width: 18
    height: 8
    ShapePath {
        strokeWidth: -1
        fillColor: arrow.color
        startX: 0; startY: 0
        PathLine { x: 18; y: 0 }
        PathLine { x: 9; y: 8 }
        PathLine { x: 0; y: 0 }
    }
}
