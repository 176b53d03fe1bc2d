import QtQuick
import Velmora.App

// A person's avatar: a circle with a 1-px light ring holding the photo at
// `photoUrl`, or the letter of `name` while there is no URL (or only
// spaces), while the photo loads and when it cannot be had.
Rectangle {
    id: avatar

    property string photoUrl
    property string name
    property real size: 40
    readonly property bool showsPhoto: photo.status === "ready"

    implicitWidth: size
    implicitHeight: size
    radius: Math.min(width, height) / 2
    color: "#CCFFFFFF"
    border.width: 1
    border.color: "#CCFFFFFF"

    AvatarImageFallback {
        objectName: "avatarFallback"
        anchors.fill: parent
        anchors.margins: 1
        size: avatar.size
        name: avatar.name
        visible: !avatar.showsPhoto
    }

    AvatarPhoto {
        id: photo
        objectName: "avatarPhoto"
        anchors.fill: parent
        anchors.margins: 1
        source: avatar.photoUrl
        visible: avatar.showsPhoto
    }
}
