import QtQuick
import Velmora.App
import Velmora.I18n

// The coach's confirmation before the training is finished, in a
// dismissible dialog overlay: confirm answers true, cancel or a tap outside
// the box false.
DialogOverlay {
    id: overlay
    objectName: "finishConfirmDialog"
    required property ClassroomFinishConfirmDialog dialog
    visible: !!dialog && dialog.shown
    z: 20
    dismissible: true
    barrierLabel: I18n.tr("classroom.finishConfirm.barrierLabel")
    onDismissed: if (overlay.dialog) overlay.dialog.dismiss()

    ClassroomFinishConfirmDialogView {
        variant: !!overlay.dialog && overlay.dialog.variant
        onConfirmed: if (overlay.dialog) overlay.dialog.confirm()
        onDismissed: if (overlay.dialog) overlay.dialog.dismiss()
    }
}
