import QtQuick
import Velmora.App

// A round toggle of the phone toolbars, 70 x 70, back to front: the static
// background, the animated background (still until pressed), the icon (at
// 0.3 with a white spinner over it while pending) and the label along the
// bottom edge. A press plays the animated background once from its first
// frame, then tells `activated`. Never disabled.
Item {
    id: button

    property var icon: null
    property string label
    property bool isPending: false

    signal activated()

    implicitWidth: 70
    implicitHeight: 70

    ClassroomToolbarButtonBackgroundPhoneImage {
        anchors.fill: parent
    }
    ClassroomToolbarButtonAnimatedBackgroundPhoneGifView {
        id: ripple
        objectName: "phoneToolbarButtonRipple"
        anchors.fill: parent
        autoPlay: false
        loop: false
    }
    Item {
        id: iconArea
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -6
        width: 24
        height: 24

        Loader {
            objectName: "phoneToolbarButtonIcon"
            anchors.centerIn: parent
            opacity: button.isPending ? 0.3 : 1
            sourceComponent: button.icon instanceof Component ? button.icon : null
        }
        Spinner {
            objectName: "phoneToolbarButtonSpinner"
            anchors.fill: parent
            visible: button.isPending
            size: 24
            color: "#FFFFFFFF"
        }
    }
    Text {
        objectName: "phoneToolbarButtonLabel"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 1
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        text: button.label
        color: "#FFFFFFFF"
        font.pixelSize: 12
        font.family: "PingFang SC"
    }
    MouseArea {
        objectName: "phoneToolbarButtonArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            ripple.replay()
            button.activated()
        }
    }
}
