import QtQuick
import Velmora.App
import Velmora.I18n

// The IM connection in one line, centred: the waiting dots and the status
// text; under it, when a reconnect is offered, the Reconnect button.
Item {
    id: root
    objectName: "classroomPrepareImView"

    property real iconSize: 18
    property real fontSize: 20
    property string statusText
    property bool showReconnect: false
    signal reconnect()

    implicitWidth: Math.max(line.implicitWidth, showReconnect ? reconnectButton.width : 0)
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: root.width
        spacing: 20

        Row {
            id: line
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width)
            spacing: 8

            ClassroomWaitingThreeDotsVectorGraphic {
                objectName: "prepareWaitingDots"
                anchors.verticalCenter: parent.verticalCenter
                width: root.iconSize
                height: root.iconSize
            }
            Text {
                objectName: "prepareStatusText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.max(0, root.width - root.iconSize - line.spacing))
                text: root.statusText
                color: "#FFBFDBFE"
                opacity: 0.73
                font.pixelSize: root.fontSize
                wrapMode: Text.Wrap
            }
        }
        GradientButton {
            id: reconnectButton
            objectName: "prepareReconnect"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.showReconnect
            width: 160
            radius: 8
            onTapped: root.reconnect()

            Text {
                text: I18n.t.classroom_prepare.im.reconnect
                color: "#FFFFFFFF"
                font.pixelSize: 14
                font.weight: Font.Medium
            }
        }
    }
}
