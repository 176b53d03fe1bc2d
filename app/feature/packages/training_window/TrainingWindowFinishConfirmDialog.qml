import QtQuick
import Velmora.App

// The page of the coach's finish confirmation (ClassroomFinishConfirmDialog,
// shown by the window's DialogService): the confirmation in a dismissible
// overlay; confirm answers true, cancel or a tap outside the box false.
DialogOverlay {
    id: page
    objectName: "finishConfirmDialog"
    required property DialogSession dialog
    property bool variant: false

    dismissible: true
    barrierLabel: dialog ? dialog.barrierLabel : ""
    onDismissed: if (page.dialog) page.dialog.close(false)

    ClassroomFinishConfirmDialogView {
        variant: page.variant
        onConfirmed: if (page.dialog) page.dialog.close(true)
        onDismissed: if (page.dialog) page.dialog.close(false)
    }
}
