import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Velmora.I18n
import Velmora.App

// The page of the desktop settings dialog (showDesktopSettingsDialog), over
// the whole window. Its form follows the window's size (SettingsDialogForm):
//  - desktop (600 wide and more): a box with rounded corners on the dimmed
//    barrier, the desktop layout without back button filling it and a close
//    button at its top right; a click on the barrier closes the dialog too;
//  - phone: the phone layout with the device settings, over the whole window;
//    its back button on the main list closes the dialog.
// Each form has a scope of its own: a flip of the form makes a new one (and
// a new device holder, the old form's closed first).
//
// Qt Quick draws video views into the same scene as every other item, so
// lying on top is all it takes for the dialog to catch their pointer events.
Item {
    id: page
    objectName: "settingsDialog"
    required property DialogSession dialog
    // "" for none, else a section's name.
    property string initialSection: ""
    // null for none; "" kept.
    property var userId: null

    clip: true

    function close() {
        if (page.dialog)
            page.dialog.close(false);
    }

    SettingsDialogForm {
        id: form
        windowWidth: page.width
        windowHeight: page.height
    }

    Rectangle {
        anchors.fill: parent
        visible: !form.phone
        color: Qt.rgba(6 / 255, 10 / 255, 18 / 255, 0.76)
    }

    MouseArea {
        objectName: "settingsDialogBarrier"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        Accessible.role: Accessible.Dialog
        Accessible.name: page.dialog ? page.dialog.barrierLabel : ""
        onWheel: wheel => wheel.accepted = true
        onClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                page.close();
        }
    }

    Loader {
        id: shown
        objectName: "settingsDialogForm"
        x: form.box.x
        y: form.box.y
        width: form.box.width
        height: form.box.height
        sourceComponent: form.phone ? phoneForm : desktopForm
    }

    // What a form's content does not take stays in the form.
    component FormArea: MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        preventStealing: true
        onWheel: wheel => wheel.accepted = true
    }

    Component {
        id: desktopForm
        Item {
            objectName: "settingsDialogBox"
            Component.onCompleted: form.scope = box.scope

            FormArea {}

            SettingsViewScopeFrame {
                id: box
                anchors.fill: parent
                initialSection: page.initialSection
                userId: page.userId
                // The window's backdrop, so that the barrier does not show through.
                background: Rectangle {
                    color: "#101216"
                }
                layer.enabled: true
                layer.effect: OpacityMask {
                    maskSource: Rectangle {
                        width: box.width
                        height: box.height
                        radius: 8
                    }
                }
                layout: Component {
                    SettingsViewForDesktop {
                        scope: box.scope
                        showBackButton: false
                    }
                }
            }

            ToolButton {
                objectName: "settingsDialogClose"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 8
                width: 36
                height: 36
                padding: 0
                hoverEnabled: true
                Accessible.name: I18n.t.common.close
                ToolTip.visible: hovered
                ToolTip.text: I18n.t.common.close
                contentItem: AppFIcon {
                    size: 20
                    color: "#d9ffffff"
                    icon: ({
                        name: "svg",
                        attributes: { xmlns: "http://www.w3.org/2000/svg", viewBox: "0 0 24 24", fill: "none" },
                        children: [
                            { name: "path", attributes: { d: "M6 6l12 12M18 6L6 18", stroke: "black", strokeWidth: "2",
                                                          strokeLinecap: "round" }, children: [] }
                        ]
                    })
                }
                onClicked: page.close()
            }
        }
    }

    Component {
        id: phoneForm
        Item {
            objectName: "settingsDialogPhone"
            Component.onCompleted: form.scope = phoneFrame.scope

            FormArea {}

            SettingsViewScopeFrame {
                id: phoneFrame
                anchors.fill: parent
                initialSection: page.initialSection
                userId: page.userId
                layout: Component {
                    SettingsViewForPhone {
                        scope: phoneFrame.scope
                        showDeviceSettings: true
                        onBackRequested: page.close()
                    }
                }
            }
        }
    }
}
