import QtQuick
import Qt5Compat.GraphicalEffects

// Fades its children horizontally where a band's start is unknown or its end
// open: `stops` is [[position, opacity], ...] (empty: drawn as it is).
Item {
    id: fade
    property var stops: []
    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
        layer.enabled: fade.stops.length > 0
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: holder.width
                height: holder.height
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: fade.stopAt(0)[0]; color: Qt.rgba(0, 0, 0, fade.stopAt(0)[1]) }
                    GradientStop { position: fade.stopAt(1)[0]; color: Qt.rgba(0, 0, 0, fade.stopAt(1)[1]) }
                    GradientStop { position: fade.stopAt(2)[0]; color: Qt.rgba(0, 0, 0, fade.stopAt(2)[1]) }
                }
            }
        }
    }
    // Two-stop fades repeat their last stop.
    function stopAt(i) {
        return stops.length > 0 ? stops[Math.min(i, stops.length - 1)] : [0, 1]
    }
}
