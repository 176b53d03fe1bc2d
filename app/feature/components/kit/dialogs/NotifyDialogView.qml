import QtQuick
import Velmora.App

// A notification's box, at most 300 px wide: the title and message (and
// `extra`, when given, under the message), a line, then one 50-px text
// button across the whole width.
Item {
    id: view
    objectName: "notifyDialogView"
    property string title
    property string message
    property string buttonText
    property color buttonColor: "#FF4CC793"
    default property alias extra: texts.extra
    signal confirmed()

    implicitWidth: 300
    implicitHeight: box.height

    // The box gives its content its own width.
    CornerGradientBox {
        id: box
        width: view.width
        maximumWidth: 300
        borderRadius: 16
        backgroundColor: "#990F172B"
        borderWidth: 1.6

        Column {
            DialogTextBlock {
                id: texts
                width: parent.width
                title: view.title
                message: view.message
                titleObjectName: "notifyDialogTitle"
                messageObjectName: "notifyDialogMessage"
            }
            Rectangle {
                width: parent.width
                height: 1
                color: "#FF3D424D"
            }
            DialogTextButton {
                objectName: "notifyDialogButton"
                width: parent.width
                height: 50
                text: view.buttonText
                color: view.buttonColor
                onTapped: view.confirmed()
            }
        }
    }
}
