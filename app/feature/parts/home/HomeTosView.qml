import QtQuick
import Velmora.I18n

// The terms of service over the home screen: a 54 % black layer over the
// whole window that takes every click, and a dialog centred on it, at most
// 620 px wide. Its owner makes it fill the window. The logic lives in
// HomeTosViewController (`controller`).
Item {
    id: tosView
    objectName: "homeTosView"
    required property QtObject controller

    readonly property color productGreen: "#34c759"
    readonly property color productGreenHovered: "#2fb350"
    readonly property color productGreenPressed: "#28a046"
    readonly property color titleColor: "#1f2330"
    readonly property color secondaryTextColor: "#5c6370"
    readonly property int bodyPixelSize: 14
    readonly property int margin: 24

    // Texts go into rich text as they are, marked up.
    function escaped(text) {
        return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                   .replace(/"/g, "&quot;").replace(/\n/g, "<br>")
    }
    function link(name, text) {
        return "<a href=\"" + name + "\" style=\"color:" + tosView.productGreen
               + "; font-weight:600; text-decoration:underline\">" + escaped(text) + "</a>"
    }
    readonly property string bodyText: {
        const tos = I18n.t.home.tos
        return "<p style=\"line-height:160%\">" + escaped(tos.thankYou) + escaped(tos.intro)
               + link("userAgreement", tos.userAgreementLink) + escaped(tos.and)
               + link("privacyPolicy", tos.privacyPolicyLink) + escaped(tos.outro)
               + "<br><br>" + escaped(tos.umengNotice) + "</p>"
    }

    // The dimming layer: every button, the wheel and hovering stop here.
    Rectangle {
        objectName: "homeTosDim"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.54)

        MouseArea {
            objectName: "homeTosDimInput"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            preventStealing: true
            onWheel: (wheel) => { wheel.accepted = true }
        }
    }

    Rectangle {
        id: dialog
        objectName: "homeTosDialog"
        anchors.centerIn: parent
        width: Math.min(620, tosView.width - 2 * tosView.margin)
        height: content.implicitHeight + 2 * content.padding
        radius: 12
        color: "#ffffff"

        Column {
            id: content
            readonly property int padding: 28
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: padding }
            spacing: 16

            Text {
                id: title
                objectName: "homeTosTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: I18n.t.home.tos.title
                color: tosView.titleColor
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }

            // The body scrolls when the window is too low for all of it.
            Flickable {
                id: bodyScroll
                objectName: "homeTosBodyScroll"
                readonly property real room: tosView.height - 2 * tosView.margin - 2 * content.padding
                                             - title.height - actions.height - 2 * content.spacing
                width: parent.width
                height: Math.max(0, Math.min(body.implicitHeight, room))
                contentWidth: width
                contentHeight: body.implicitHeight
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                Text {
                    id: body
                    objectName: "homeTosBody"
                    width: bodyScroll.width
                    wrapMode: Text.Wrap
                    textFormat: Text.RichText
                    text: tosView.bodyText
                    color: tosView.secondaryTextColor
                    linkColor: tosView.productGreen
                    font.pixelSize: tosView.bodyPixelSize
                    onLinkActivated: (name) => {
                        if (name === "userAgreement") tosView.controller.openUserAgreement()
                        else if (name === "privacyPolicy") tosView.controller.openPrivacyPolicy()
                    }

                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.NoButton
                        cursorShape: body.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                    }
                }
            }

            Row {
                id: actions
                anchors.right: parent.right
                spacing: 12

                // A grey text button.
                Rectangle {
                    id: decline
                    objectName: "homeTosDecline"
                    width: Math.max(96, declineLabel.implicitWidth + 40)
                    height: 40
                    radius: 8
                    color: declineArea.pressed ? "#e4e6eb" : declineArea.containsMouse ? "#f0f1f4" : "transparent"

                    Text {
                        id: declineLabel
                        anchors.centerIn: parent
                        text: I18n.t.home.tos.decline
                        color: "#8a8f99"
                        font.pixelSize: 15
                        font.weight: Font.Medium
                    }
                    MouseArea {
                        id: declineArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: tosView.controller.decline()
                    }
                }

                // The filled button in the product's green.
                Rectangle {
                    id: accept
                    objectName: "homeTosAccept"
                    width: Math.max(120, acceptLabel.implicitWidth + 48)
                    height: 40
                    radius: 8
                    color: acceptArea.pressed ? tosView.productGreenPressed
                                              : acceptArea.containsMouse ? tosView.productGreenHovered
                                                                         : tosView.productGreen

                    Text {
                        id: acceptLabel
                        anchors.centerIn: parent
                        text: I18n.t.home.tos.accept
                        color: "#ffffff"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                    MouseArea {
                        id: acceptArea
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: tosView.controller.accept()
                    }
                }
            }
        }
    }
}
