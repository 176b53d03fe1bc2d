import QtQuick
import Velmora.App

// A member of the preparation step's list: the avatar (the first character of
// the name in a green circle without a photo) with the name below.
Column {
    id: member
    objectName: "classroomMember"
    property real size: 48
    property string name
    property string photoUrl
    spacing: 16

    AvatarImage {
        objectName: "classroomMemberAvatar"
        anchors.horizontalCenter: parent.horizontalCenter
        photoUrl: member.photoUrl
        name: member.name
        size: member.size
    }
    Text {
        objectName: "classroomMemberName"
        anchors.horizontalCenter: parent.horizontalCenter
        color: "white"
        font.pixelSize: 14
        text: member.name
    }
}
