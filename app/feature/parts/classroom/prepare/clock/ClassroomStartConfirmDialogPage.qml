import QtQuick
import Velmora.App

// The page of ClassroomStartConfirmDialog::show: the confirmation in a
// dismissible overlay; "Confirm start" answers true, "Keep waiting" and a tap
// outside false.
DialogOverlay {
    id: page
    required property DialogSession dialog

    dismissible: true
    barrierLabel: dialog ? dialog.barrierLabel : ""
    onDismissed: if (dialog) dialog.close(false)

    ClassroomStartConfirmDialog {
        onConfirm: if (page.dialog) page.dialog.close(true)
        onDismiss: if (page.dialog) page.dialog.close(false)
    }
}
