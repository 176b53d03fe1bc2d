import QtQuick

// An item's description: smaller and grey.
Text {
    wrapMode: Text.Wrap
    color: "#FF8A99B3"
    font.family: "PingFang SC"
    font.pixelSize: 12
    lineHeight: 1.2
}
