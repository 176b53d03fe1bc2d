import QtQuick
import Velmora.App
import Velmora.I18n

// The classroom's prepare step (PrepareViewController drives it): over the
// classroom background and its stars, a column of flexible space (weight
// 3), the welcome section of the window's class (the phone one for phones,
// the tablet one on tablets and the desktop), flexible space (weight 1), the start sequence's hints with a
// margin of 12, and flexible space (weight 5); the column scrolls when the
// window is too short for it. Above it, the duplicate-login dialogs and the
// removal dialog, each in an overlay over the step that a click outside
// does not close.
Item {
    id: root
    objectName: "classroomPrepareView"
    required property ClassroomScope scope

    PrepareViewController {
        id: controller
        objectName: "prepareViewController"
        scope: root.scope
    }

    ClassroomBackground {
        anchors.fill: parent

        StarBackground {
            anchors.fill: parent

            Flickable {
                id: scroll
                anchors.fill: parent
                contentWidth: width
                contentHeight: Math.max(height, column.fixedHeight)
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Column {
                    id: column
                    width: scroll.width
                    spacing: 20
                    // What the parts and the gaps between them take; the
                    // rest is shared 3 : 1 : 5 by the flexible spaces.
                    readonly property real fixedHeight: welcome.height + startBox.height + 4 * spacing
                    readonly property real flexUnit: Math.max(0, scroll.height - fixedHeight) / 9

                    Item {
                        width: 1
                        height: 3 * column.flexUnit
                    }
                    ResponsiveBuilder {
                        id: welcome
                        width: column.width
                        phone: Component {
                            ClassroomPrepareViewForPhone {
                                statusText: controller.statusText
                                showReconnect: controller.showReconnect
                                members: controller.members
                                onReconnect: controller.reconnect()
                            }
                        }
                        tablet: Component {
                            ClassroomPrepareViewForTablet {
                                statusText: controller.statusText
                                showReconnect: controller.showReconnect
                                members: controller.members
                                onReconnect: controller.reconnect()
                            }
                        }
                    }
                    Item {
                        width: 1
                        height: column.flexUnit
                    }
                    Item {
                        id: startBox
                        width: column.width
                        height: start.implicitHeight + 24

                        ClassroomPrepareStartView {
                            id: start
                            objectName: "classroomPrepareStartView"
                            anchors.fill: parent
                            anchors.margins: 12
                            scope: root.scope
                        }
                    }
                    Item {
                        width: 1
                        height: 5 * column.flexUnit
                    }
                }
            }
        }
    }

    // An inspector, a guardian or a consultant whose role is present on
    // another device: the only way on is to leave.
    DialogOverlay {
        objectName: "prepareAlreadyEnteredOverlay"
        anchors.fill: parent
        visible: controller.showAlreadyEntered
        interceptPointers: false
        barrierLabel: controller.alreadyEnteredTitle

        NotifyDialogView {
            title: controller.alreadyEnteredTitle
            message: I18n.t.classroom_prepare.dialog.alreadyEnteredDescription
            buttonText: I18n.t.classroom_prepare.dialog.leave
            onConfirmed: controller.leave()
        }
    }

    // A coach or a learner present on another device: join here (the other
    // device is disconnected) or leave.
    DialogOverlay {
        objectName: "prepareReenterOverlay"
        anchors.fill: parent
        visible: controller.showReenter
        interceptPointers: false
        barrierLabel: I18n.t.classroom_prepare.dialog.reenterTitle

        ConfirmDialogView {
            title: I18n.t.classroom_prepare.dialog.reenterTitle
            message: I18n.t.classroom_prepare.dialog.reenterDescription
            confirmText: I18n.t.classroom_prepare.dialog.continueEntry
            cancelText: I18n.t.classroom_prepare.dialog.leave
            cancelColor: "#FFC74C4C"
            onConfirmed: controller.continueEntry()
            onCancelled: controller.leave()
        }
    }

    // This login was displaced by one on another device.
    DialogOverlay {
        objectName: "prepareKickedOutOverlay"
        anchors.fill: parent
        visible: controller.showKickedOut
        interceptPointers: true
        barrierLabel: I18n.t.classroom_prepare.dialog.kickedOutTitle

        NotifyDialogView {
            title: I18n.t.classroom_prepare.dialog.kickedOutTitle
            message: I18n.t.classroom_prepare.dialog.kickedOutDescription
            buttonText: I18n.t.common.gotIt
            onConfirmed: controller.dismissKickedOut()
        }
    }
}
