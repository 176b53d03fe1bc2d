import QtQuick
import Velmora.App

// The page of ClassroomPermissionTipDialog::show: the tip in a dismissible
// overlay; "Go to settings" answers true, Cancel and a tap outside false.
DialogOverlay {
    id: page
    required property DialogSession dialog
    property string deviceName

    dismissible: true
    barrierLabel: dialog ? dialog.barrierLabel : ""
    onDismissed: if (dialog) dialog.close(false)

    ClassroomPermissionTipForDesktopDialog {
        deviceName: page.deviceName
        onConfirm: if (page.dialog) page.dialog.close(true)
        onDismiss: if (page.dialog) page.dialog.close(false)
    }
}
