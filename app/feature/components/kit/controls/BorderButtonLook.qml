import QtQuick

// BorderButton's box and text for a look ("pressed", "hovered", "idle").
Rectangle {
    id: paint

    property string look: "idle"
    property string text
    property alias font: label.font
    readonly property bool lit: look === "pressed" || look === "hovered"

    radius: 8
    border.width: 1
    border.color: look === "pressed" ? "#FFB5D2F5" : look === "hovered" ? "#FF9DB7D9" : "#FF4B5563"
    color: look === "pressed" ? "#263F5D80" : look === "hovered" ? "#142F435F" : "transparent"
    implicitWidth: label.implicitWidth + 2 * 6
    implicitHeight: 44

    Text {
        id: label
        objectName: "borderButtonText"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, Math.max(0, paint.width - 2 * 6))
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        text: paint.text
        color: paint.lit ? "#FFFFFFFF" : "#FFD1D5DB"
        font.pixelSize: 14
    }
}
