import QtQuick
import Velmora.App

// A confirmation's box, at most 300 px wide: the title and message, a line,
// then a 50-px row of two text buttons, Cancel on the left and the confirming
// one on the right, split by a line.
Item {
    id: view
    objectName: "confirmDialogView"
    property string title
    property string message
    property string confirmText
    property color confirmColor: "#FF4CC793"
    property string cancelText
    property color cancelColor: "#FFFFFFFF"
    signal confirmed()
    signal cancelled()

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
                width: parent.width
                title: view.title
                message: view.message
                titleObjectName: "confirmDialogTitle"
                messageObjectName: "confirmDialogMessage"
            }
            Rectangle {
                width: parent.width
                height: 1
                color: "#FF3D424D"
            }
            Row {
                width: parent.width
                height: 50

                DialogTextButton {
                    objectName: "confirmDialogCancel"
                    width: (parent.width - 1) / 2
                    height: parent.height
                    text: view.cancelText
                    color: view.cancelColor
                    onTapped: view.cancelled()
                }
                Rectangle {
                    width: 1
                    height: parent.height
                    color: "#FF3D424D"
                }
                DialogTextButton {
                    objectName: "confirmDialogConfirm"
                    width: (parent.width - 1) / 2
                    height: parent.height
                    text: view.confirmText
                    color: view.confirmColor
                    onTapped: view.confirmed()
                }
            }
        }
    }
}
