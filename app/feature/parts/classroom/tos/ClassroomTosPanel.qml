import QtQuick
import Velmora.App
import Velmora.I18n

// The consent panel, top to bottom: the title, the terms text (reporting
// when it was read to its end), the consent box with its label, and the
// Decline and Agree buttons side by side. The box and its label act only
// once the end was reached; Agree only once the box is ticked.
Item {
    id: panel
    objectName: "classroomTosPanel"

    property string content
    property bool hasReachedEnd: false
    property bool isChecked: false
    signal reachedEnd()
    signal checkedChanged(bool checked)
    signal agree()
    signal decline()

    // The box's dark navy, which the scroll hint fades into.
    readonly property color backgroundColor: "#FF0F172B"
    readonly property int padding: 24

    implicitWidth: 680
    implicitHeight: 600

    Text {
        id: title
        objectName: "tosTitle"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: panel.padding }
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: I18n.tr("classroom.authorization.title")
        color: "#FFFFFFFF"
        font.pixelSize: 18
        font.weight: Font.DemiBold
    }

    ClassroomTosContentView {
        objectName: "tosContent"
        anchors {
            left: parent.left; right: parent.right; leftMargin: 16; rightMargin: 16
            top: title.bottom; topMargin: 16
            bottom: consentRow.top; bottomMargin: 16
        }
        content: panel.content
        backgroundColor: panel.backgroundColor
        onReachedEnd: panel.reachedEnd()
    }

    Item {
        id: consentRow
        objectName: "tosConsentRow"
        anchors { left: parent.left; right: parent.right; bottom: buttons.top; margins: panel.padding; bottomMargin: 16 }
        height: Math.max(box.height, label.implicitHeight)

        TavrinCheckbox {
            id: box
            objectName: "tosCheckbox"
            anchors.verticalCenter: parent.verticalCenter
            value: panel.isChecked
            hasOnChanged: panel.hasReachedEnd
            onToggled: value => panel.checkedChanged(value)
        }
        Text {
            id: label
            objectName: "tosCheckboxLabel"
            anchors { left: box.right; leftMargin: 8; right: parent.right; verticalCenter: parent.verticalCenter }
            wrapMode: Text.Wrap
            text: I18n.tr("classroom.authorization.checkboxLabel")
            color: "#FFE5E7EB"
            font.pixelSize: 14

            HoverHandler {
                cursorShape: panel.hasReachedEnd ? Qt.PointingHandCursor : Qt.ArrowCursor
            }
            TapHandler {
                enabled: panel.hasReachedEnd
                gesturePolicy: TapHandler.DragThreshold
                onTapped: panel.checkedChanged(!panel.isChecked)
            }
        }
    }

    Item {
        id: buttons
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: panel.padding }
        height: 44
        readonly property real buttonWidth: (width - 12) / 2

        BorderButton {
            objectName: "tosDecline"
            width: buttons.buttonWidth
            height: 44
            text: I18n.tr("classroom.authorization.cancelButton")
            onTapped: panel.decline()
        }
        GradientButton {
            objectName: "tosAgree"
            x: buttons.buttonWidth + 12
            width: buttons.buttonWidth
            radius: 8
            buttonHeight: 44
            disabled: !panel.isChecked
            onTapped: panel.agree()

            Text {
                objectName: "tosAgreeText"
                text: I18n.tr("classroom.authorization.confirmButton")
                color: panel.isChecked ? "#FFFFFFFF" : "#FF71809A"
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }
    }
}
