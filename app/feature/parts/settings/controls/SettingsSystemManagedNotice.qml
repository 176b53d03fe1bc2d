import QtQuick
import Velmora.I18n

// The strip that says greyed-out items are the system's: 30 high, one line.
Item {
    objectName: "settingsSystemManagedNotice"
    readonly property string text: label.text

    implicitHeight: 30

    SettingsInfoIcon {
        id: icon
        anchors.verticalCenter: parent.verticalCenter
        size: 14
        color: "#FF9DB7D9"
    }
    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: 6
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: I18n.t.settings.training.systemManagedNotice
        elide: Text.ElideRight
        maximumLineCount: 1
        color: "#FF9DB7D9"
        font.pixelSize: 12
    }
}
