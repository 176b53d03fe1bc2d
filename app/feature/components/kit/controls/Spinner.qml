import QtQuick
import QtQuick.Shapes

// The kit's one busy indicator: a three-quarter ring (stroke 2 unless set)
// turning once a second, 12, 14, 20 or 24 px. It is never timed by a test, so
// it turns on a plain animator.
Item {
    id: spinner

    property int size: 24
    property color color: "#FFFFFFFF"
    property real strokeWidth: 2
    readonly property color strokeColor: color

    implicitWidth: size
    implicitHeight: size

    Shape {
        id: ring
        anchors.fill: parent
        antialiasing: true

        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: Math.max(0, (ring.width - spinner.strokeWidth) / 2)
                radiusY: Math.max(0, (ring.height - spinner.strokeWidth) / 2)
                startAngle: 0
                sweepAngle: 270
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible
        }
    }
}
