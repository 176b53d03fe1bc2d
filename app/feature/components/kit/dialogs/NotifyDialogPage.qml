import QtQuick
import Velmora.App

// The page of NotifyDialog::show: the notification in an overlay that a tap
// outside does not close; its button answers true.
DialogOverlay {
    id: page
    required property DialogSession dialog
    property string title
    property string message
    property string buttonText
    property color buttonColor: "#FF4CC793"

    dismissible: false
    barrierLabel: dialog ? dialog.barrierLabel : ""

    NotifyDialogView {
        title: page.title
        message: page.message
        buttonText: page.buttonText
        buttonColor: page.buttonColor
        onConfirmed: if (page.dialog) page.dialog.close(true)
    }
}
