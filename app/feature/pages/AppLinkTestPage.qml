import QtQuick
import QtQuick.Controls.Basic
import Velmora.I18n

// The page of "/app-link-test": confirms that a link reached the application
// and shows the location the router received (path, query and fragment).
// It draws no background of its own: routed pages stand on the router's dark
// backdrop. Every text follows the window's language at once.
Item {
    id: testPage
    objectName: "appLinkTestPage"

    // The route page's controller when the router shows the page; its
    // location then fills `location`.
    property QtObject page: null
    // The router's location, e.g. "/app-link-test?a=1#f".
    property string location: testPage.page ? testPage.page.locationText : ""

    readonly property color accentGreen: "#34c759"

    Item {
        id: titleBar
        objectName: "appLinkTestTitleBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56

        Text {
            objectName: "appLinkTestTitle"
            anchors.centerIn: parent
            text: I18n.t.appLinkTest.title
            color: "white"
            font.pixelSize: 20
            font.weight: Font.Medium
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom; margins: 24 }

        Column {
            anchors.centerIn: parent
            width: body.width
            spacing: 0

            // A chain link: two open links joined by a bar.
            Item {
                objectName: "appLinkTestIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64

                Rectangle {
                    x: 0; y: 21; width: 30; height: 22; radius: 11
                    color: "transparent"
                    border.color: testPage.accentGreen
                    border.width: 5
                }
                Rectangle {
                    x: 34; y: 21; width: 30; height: 22; radius: 11
                    color: "transparent"
                    border.color: testPage.accentGreen
                    border.width: 5
                }
                Rectangle {
                    x: 17; y: 29.5; width: 30; height: 5; radius: 2.5
                    color: testPage.accentGreen
                }
            }

            Item { width: 1; height: 24 }

            Text {
                objectName: "appLinkTestSuccessTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: I18n.t.appLinkTest.successTitle
                color: "white"
                font.pixelSize: 24
                font.weight: Font.DemiBold
            }

            Item { width: 1; height: 12 }

            Text {
                objectName: "appLinkTestReceivedLinkHint"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: I18n.t.appLinkTest.receivedLinkHint
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 14
            }

            Item { width: 1; height: 8 }

            TextEdit {
                id: locationText
                objectName: "appLinkTestLocation"
                width: parent.width
                horizontalAlignment: TextEdit.AlignHCenter
                wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                textFormat: TextEdit.PlainText
                text: testPage.location
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                color: testPage.accentGreen
                selectionColor: Qt.rgba(0.2, 0.78, 0.35, 0.35)
                selectedTextColor: "white"
                font.pixelSize: 16

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    cursorShape: Qt.IBeamCursor
                    onClicked: mouse => copyMenu.popup()
                }

                Menu {
                    id: copyMenu
                    objectName: "appLinkTestCopyMenu"
                    MenuItem {
                        objectName: "appLinkTestCopy"
                        text: I18n.t.common.copy
                        // Copies the selection, the whole location when nothing is selected.
                        onTriggered: {
                            if (locationText.selectedText.length === 0) locationText.selectAll();
                            locationText.copy();
                        }
                    }
                }
            }
        }
    }
}
