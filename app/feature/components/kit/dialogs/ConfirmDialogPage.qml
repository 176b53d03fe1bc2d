import QtQuick
import Velmora.App

// The page of ConfirmDialog::show: the confirmation in a dismissible
// overlay; the confirming button answers true, Cancel and a tap outside
// false.
DialogOverlay {
    id: page
    required property DialogSession dialog
    property string title
    property string message
    property string confirmText
    property string cancelText
    property color confirmColor: "#FF4CC793"

    dismissible: true
    barrierLabel: dialog ? dialog.barrierLabel : ""
    onDismissed: if (dialog) dialog.close(false)

    ConfirmDialogView {
        title: page.title
        message: page.message
        confirmText: page.confirmText
        cancelText: page.cancelText
        confirmColor: page.confirmColor
        onConfirmed: if (page.dialog) page.dialog.close(true)
        onCancelled: if (page.dialog) page.dialog.close(false)
    }
}
