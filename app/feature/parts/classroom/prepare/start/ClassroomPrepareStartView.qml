import QtQuick
import QtQuick.Layouts
import Velmora.App
import Velmora.I18n

// The start sequence's hints under the waiting room (StartSequenceController
// runs the sequence): a column of five parts, each out of the layout while
// it does not apply: the clock card of a training that runs without everyone
// present, the coach's "Start Training" with its hint, the entering
// indicator, the timed-out hint, and the error with Retry.
ColumnLayout {
    id: view
    objectName: "classroomPrepareStartView"
    required property ClassroomScope scope

    spacing: 16

    StartSequenceController {
        id: controller
        objectName: "startSequenceController"
        scope: view.scope
    }

    ClassroomPrepareClockCard {
        objectName: "startClockCard"
        visible: controller.showClockCard
        Layout.fillWidth: true
        Layout.maximumWidth: 320
        Layout.alignment: Qt.AlignHCenter
        scope: view.scope
        startTime: controller.clockStartTime
        endTime: controller.clockEndTime
        totalDuration: controller.totalDurationMs
    }

    ColumnLayout {
        objectName: "startButtonPart"
        visible: controller.showStartButton
        Layout.fillWidth: true
        spacing: 12

        GradientButton {
            objectName: "startTrainingButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.max(200, implicitWidth)
            radius: 8
            onTapped: controller.confirmManualStart()

            Text {
                text: I18n.tr("classroom_prepare.start.startButton")
                color: "#FFFFFFFF"
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }
        Text {
            objectName: "startButtonHint"
            Layout.fillWidth: true
            text: I18n.tr("classroom_prepare.start.startButtonHint")
            color: "#FFF8FAFC"
            font.pixelSize: 12
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
    }

    TextWithAnimatedEllipsis {
        objectName: "startEntering"
        visible: controller.isStarting
        animate: visible
        Layout.alignment: Qt.AlignHCenter
        text: I18n.tr("classroom_prepare.start.enteringClassroom")
    }

    Text {
        objectName: "startTimedOut"
        visible: controller.isTimedOut
        Layout.fillWidth: true
        text: I18n.tr("classroom_prepare.start.trainingExceededEndTime")
        color: "#FFC74C4C"
        font.pixelSize: 14
        wrapMode: Text.WordWrap
        horizontalAlignment: Text.AlignHCenter
    }

    ColumnLayout {
        objectName: "startErrorPart"
        visible: controller.showError
        Layout.fillWidth: true
        spacing: 12

        Text {
            objectName: "startErrorText"
            Layout.fillWidth: true
            text: controller.startError
            color: "#FFC74C4C"
            font.pixelSize: 14
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
        }
        GradientButton {
            objectName: "startRetryButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.max(200, implicitWidth)
            radius: 8
            onTapped: controller.retry()

            Text {
                text: I18n.tr("common.retry")
                color: "#FFFFFFFF"
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }
    }
}
