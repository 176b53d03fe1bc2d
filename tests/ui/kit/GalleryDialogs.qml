import QtQuick
import Velmora.App
import Velmora.I18n

// The dialog set side by side: the confirmation with the stock colours and
// as the leave confirmation (red, the common Cancel), the notification
// without and with an extra view, a confirmation in its dimming overlay over
// a page, and the same half-way through its opening fade.
Item {
    id: gallery
    implicitWidth: column.implicitWidth + 32
    implicitHeight: column.implicitHeight + 32

    component Caption: Text {
        color: "white"
        font.pixelSize: 11
    }
    component Labelled: Column {
        property alias caption: label.text
        default property alias shown: holder.data
        spacing: 4
        Caption { id: label }
        Item {
            id: holder
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    // A page under an overlay: a header, a pane and a line of text.
    component UnderPage: Rectangle {
        width: 380
        height: 300
        color: "#2F6FD0"
        Rectangle { width: parent.width; height: 36; color: "#FFFFFF" }
        Rectangle { x: 16; y: 52; width: parent.width - 32; height: parent.height - 68; radius: 8; color: "#F2B134" }
        Text { x: 24; y: 10; text: I18n.tr("classroom.layout.appTitle"); color: "#1F2330"; font.pixelSize: 14 }
    }
    component FinishConfirm: ConfirmDialogView {
        title: I18n.tr("classroom.finishConfirm.title")
        message: I18n.tr("classroom.finishConfirm.description")
        confirmText: I18n.tr("classroom.finishConfirm.confirm")
        cancelText: I18n.tr("common.cancel")
    }

    Rectangle {
        anchors.fill: parent
        color: "#05122E"
    }

    Column {
        id: column
        x: 16
        y: 16
        spacing: 24

        Row {
            spacing: 24
            Labelled {
                caption: "ConfirmDialogView"
                FinishConfirm { width: 300 }
            }
            Labelled {
                caption: "ConfirmDialogView: leave (confirm colour 0xFFC74C4C)"
                ConfirmDialogView {
                    width: 300
                    title: I18n.tr("classroom.layout.leaveTitle")
                    message: I18n.tr("classroom.layout.leaveDescription")
                    confirmText: I18n.tr("classroom.layout.leaveConfirm")
                    confirmColor: "#FFC74C4C"
                    cancelText: I18n.tr("common.cancel")
                }
            }
        }
        Row {
            spacing: 24
            Labelled {
                caption: "NotifyDialogView"
                NotifyDialogView {
                    width: 300
                    title: I18n.tr("classroom_ongoing.member.teacherLeftTitle")
                    message: I18n.tr("classroom_ongoing.member.teacherLeftDescription")
                    buttonText: I18n.tr("common.gotIt")
                }
            }
            Labelled {
                caption: "NotifyDialogView with an extra view"
                NotifyDialogView {
                    width: 300
                    title: I18n.tr("classroom_ongoing.member.studentLeftTitle")
                    message: I18n.tr("classroom_ongoing.member.studentLeftDescription")
                    buttonText: I18n.tr("common.close")
                    Text {
                        width: parent.width
                        text: I18n.tr("classroom_ongoing.member.studentAwayMessage")
                        color: "#8FD3B6"
                        font.pixelSize: 12
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        Row {
            spacing: 24
            Labelled {
                caption: "DialogOverlay (dismissible) over a page"
                UnderPage {
                    DialogOverlay {
                        anchors.fill: parent
                        dismissible: true
                        barrierLabel: I18n.tr("confirmDialog.barrierLabel")
                        FinishConfirm {}
                    }
                }
            }
            Labelled {
                caption: "DialogTransition, opening, progress 0.5"
                UnderPage {
                    DialogTransition {
                        anchors.fill: parent
                        progress: 0.5
                        DialogOverlay {
                            anchors.fill: parent
                            barrierLabel: I18n.tr("notifyDialog.barrierLabel")
                            NotifyDialogView {
                                title: I18n.tr("classroom_ongoing.member.teacherLeftTitle")
                                message: I18n.tr("classroom_ongoing.member.teacherLeftDescription")
                                buttonText: I18n.tr("common.gotIt")
                            }
                        }
                    }
                }
            }
        }
    }
}
