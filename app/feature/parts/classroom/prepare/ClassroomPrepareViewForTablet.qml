import QtQuick
import Velmora.App
import Velmora.I18n

// The waiting room's welcome section on tablets and desktops: the welcome
// title and the IM status line, and under them the members.
Item {
    id: root
    objectName: "classroomPrepareTablet"

    property string statusText
    property bool showReconnect: false
    // [{id, name, avatar}], in the order shown.
    property var members: []
    signal reconnect()

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: root.width
        spacing: 60

        Column {
            width: parent.width
            spacing: 20

            Text {
                objectName: "prepareWelcomeTitle"
                width: parent.width
                leftPadding: 12
                rightPadding: 12
                text: I18n.t.classroom_prepare.welcomeTitle
                color: "#FFFFFFFF"
                font.pixelSize: 40
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            ClassroomPrepareImView {
                width: parent.width
                iconSize: 18
                fontSize: 20
                statusText: root.statusText
                showReconnect: root.showReconnect
                onReconnect: root.reconnect()
            }
        }
        ClassroomPrepareMembersView {
            width: parent.width
            memberSize: 90
            spacing: 20
            runSpacing: 20
            members: root.members
        }
    }
}
