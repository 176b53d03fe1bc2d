import QtQuick
import Velmora.App
import Velmora.I18n

// An 80-px band over the bottom of the terms text, fading from transparent
// into the panel's colour (fully at 35 % of its height), with an arrow above
// a line asking to read on. It takes no pointer input: the wheel and clicks
// reach the text under it.
Item {
    id: hint
    property color color

    height: 80

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(hint.color.r, hint.color.g, hint.color.b, 0) }
            GradientStop { position: 0.35; color: hint.color }
            GradientStop { position: 1; color: hint.color }
        }
    }

    Column {
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 8 }
        width: Math.min(implicitWidth, hint.width)
        spacing: 4

        ClassroomAuthArrowImage {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 16
            height: 16
            fillMode: Image.PreserveAspectFit
        }
        Text {
            objectName: "tosScrollHintText"
            width: Math.min(implicitWidth, hint.width)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: I18n.tr("classroom.authorization.scrollHint")
            color: "#FF6FBF98"
            font.pixelSize: 12
        }
    }
}
