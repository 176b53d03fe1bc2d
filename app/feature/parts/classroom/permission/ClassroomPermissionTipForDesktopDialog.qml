import QtQuick
import Velmora.App
import Velmora.I18n

// The permission tip's box, at most 340 px wide: "Can't use <device>", where
// to allow it in the system settings, a line, then a 50-px row of Cancel
// (white) and "Go to settings" (green), split by a line.
Item {
    id: tip
    objectName: "permissionTip"
    property string deviceName
    signal confirm()
    signal dismiss()

    implicitWidth: 340
    implicitHeight: box.height

    CornerGradientBox {
        id: box
        width: tip.width
        maximumWidth: 340
        borderRadius: 16
        backgroundColor: "#990F172B"

        Column {
            Column {
                width: parent.width
                topPadding: 20
                bottomPadding: 20
                leftPadding: 15
                rightPadding: 15
                spacing: 16

                Text {
                    objectName: "permissionTipTitle"
                    width: parent.width - 30
                    text: I18n.t.classroom.permissionTip.cannotUse({ device: tip.deviceName })
                    color: "#FFFFFFFF"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "permissionTipMessage"
                    width: parent.width - 30
                    text: I18n.t.classroom.permissionTip.desktop.allowInSettings({ device: tip.deviceName })
                    color: "#FFFFFFFF"
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: "#FF3D424D"
            }
            Row {
                width: parent.width
                height: 50

                DialogTextButton {
                    objectName: "permissionTipCancel"
                    width: (parent.width - 1) / 2
                    height: parent.height
                    text: I18n.t.common.cancel
                    color: "#FFFFFFFF"
                    onTapped: tip.dismiss()
                }
                Rectangle {
                    width: 1
                    height: parent.height
                    color: "#FF3D424D"
                }
                DialogTextButton {
                    objectName: "permissionTipGoToSettings"
                    width: (parent.width - 1) / 2
                    height: parent.height
                    text: I18n.t.classroom.permissionTip.goToSettings
                    color: "#FF4CC793"
                    onTapped: tip.confirm()
                }
            }
        }
    }
}
