import QtQuick
import Velmora.App
import Velmora.I18n

// The connection-status overlay over the running session (StatusOverlayModel
// picks the row). Nothing while the media room is connected and nothing else
// holds; otherwise the row's content centred in a modal overlay that a tap
// outside does not close. A change of the content cross-fades over 300 ms:
// the old content fades out while the new fades in.
Item {
    id: root
    objectName: "classroomOngoingTrtcStatusView"
    required property ClassroomScope scope

    StatusOverlayModel {
        id: model
        objectName: "statusOverlayModel"
        scope: root.scope
        onRowChanged: root.show(row)
    }

    // The row shown now, and the one fading out. What shows when the view
    // opens shows at once; only later changes fade.
    property string shownRow: "none"
    property string leavingRow: "none"
    property bool opened: false
    readonly property real fadeIn: fade.running ? fade.value : 1
    readonly property real overlayOpacity: Math.min(1, (shownRow !== "none" ? fadeIn : 0)
                                                       + (leavingRow !== "none" ? 1 - fadeIn : 0))

    function show(row) {
        if (!opened) {
            shownRow = row;
            return;
        }
        if (row === shownRow)
            return;
        leavingRow = shownRow;
        shownRow = row;
        fade.restart();
    }

    // Once every part of the view is complete (the model's first row included).
    Component.onCompleted: Qt.callLater(() => {
        root.shownRow = model.row;
        root.opened = true;
    })

    WindowAnimation {
        id: fade
        objectName: "statusCrossFade"
        duration: 300
        onFinished: root.leavingRow = "none"
    }

    DialogOverlay {
        id: overlay
        objectName: "statusOverlay"
        anchors.fill: parent
        visible: root.overlayOpacity > 0
        opacity: root.overlayOpacity
        dismissible: false
        interceptPointers: true

        Item {
            implicitWidth: Math.max(current.implicitWidth, leaving.implicitWidth)
            implicitHeight: Math.max(current.implicitHeight, leaving.implicitHeight)

            Loader {
                id: leaving
                objectName: "statusLeavingContent"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width)
                opacity: 1 - root.fadeIn
                visible: root.leavingRow !== "none" && opacity > 0
                sourceComponent: root.contentOf(root.leavingRow)
            }
            Loader {
                id: current
                objectName: "statusContent"
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width)
                opacity: root.fadeIn
                visible: root.shownRow !== "none"
                sourceComponent: root.contentOf(root.shownRow)
            }
        }
    }

    function contentOf(row) {
        switch (row) {
        case "kickedOut": return kickedOut;
        case "roomDismissed": return roomDismissed;
        case "trainingClosed": return trainingClosed;
        case "connectFailed": return connectFailed;
        case "connecting": return connecting;
        case "reconnecting": return reconnecting;
        }
        return null;
    }

    Component {
        id: kickedOut
        NotifyDialogView {
            objectName: "statusKickedOut"
            title: I18n.t.classroom_ongoing.status.kickedOutTitle
            message: I18n.t.classroom_ongoing.status.kickedOutDescription
            buttonText: I18n.t.common.gotIt
            buttonColor: "#FFC74C4C"
            onConfirmed: model.leave()
        }
    }
    Component {
        id: roomDismissed
        NotifyDialogView {
            objectName: "statusRoomDismissed"
            title: I18n.t.classroom_ongoing.status.roomDismissedTitle
            message: I18n.t.classroom_ongoing.status.roomDismissedDescription
            buttonText: I18n.t.classroom_ongoing.actions.leaveClassroom
            onConfirmed: model.leave()
        }
    }
    Component {
        id: trainingClosed
        NotifyDialogView {
            objectName: "statusTrainingClosed"
            title: I18n.t.classroom_ongoing.status.trainingClosedTitle
            message: I18n.t.classroom_ongoing.status.trainingClosedDescription
            buttonText: I18n.t.classroom_ongoing.actions.leaveClassroom
            onConfirmed: model.leave()
        }
    }
    Component {
        id: connectFailed
        ConfirmDialogView {
            objectName: "statusConnectFailed"
            title: I18n.t.classroom_ongoing.status.connectFailedTitle
            message: I18n.t.classroom_ongoing.status.connectFailedDescription
            confirmText: I18n.t.common.retry
            cancelText: I18n.t.classroom_ongoing.actions.exit
            onConfirmed: model.retry()
            onCancelled: model.leave()
        }
    }
    Component {
        id: connecting
        Column {
            objectName: "statusConnecting"
            spacing: 20
            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 24
                color: "#FFFFFFFF"
            }
            Text {
                objectName: "statusConnectingText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: I18n.t.classroom_ongoing.status.connecting
                color: "#FFFFFFFF"
                font.pixelSize: 16
            }
        }
    }
    // The spinner stands above the dialog's box, as its icon.
    Component {
        id: reconnecting
        Column {
            objectName: "statusReconnecting"
            spacing: 16
            Spinner {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 24
                color: "#FFFFFFFF"
            }
            NotifyDialogView {
                width: 300
                title: I18n.t.classroom_ongoing.status.reconnectingTitle
                message: I18n.t.classroom_ongoing.status.reconnectingDescription
                buttonText: I18n.t.classroom_ongoing.actions.leaveClassroom
                onConfirmed: model.leave()
            }
        }
    }
}
