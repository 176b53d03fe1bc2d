import QtQuick
import Velmora.App
import Velmora.I18n

// The waiting room's welcome section on tablets and desktops: the welcome
// title and the IM status line, and under them the members. The phone's
// (ClassroomPrepareViewForPhone) is this one at its own sizes.
Item {
    id: root
    objectName: "classroomPrepareTablet"

    property string statusText
    property bool showReconnect: false
    // [{id, name, avatar}], in the order shown.
    property var members: []
    signal reconnect()

    property real titleSize: 40
    property real statusIconSize: 18
    property real statusTextSize: 20
    property real memberSize: 90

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
                font.pixelSize: root.titleSize
                font.weight: Font.DemiBold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            ClassroomPrepareImView {
                width: parent.width
                iconSize: root.statusIconSize
                fontSize: root.statusTextSize
                statusText: root.statusText
                showReconnect: root.showReconnect
                onReconnect: root.reconnect()
            }
        }
        ClassroomPrepareMembersView {
            width: parent.width
            memberSize: root.memberSize
            spacing: 20
            runSpacing: 20
            members: root.members
        }
    }
}
