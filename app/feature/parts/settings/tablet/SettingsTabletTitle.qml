import QtQuick

// An item's title.
Text {
    wrapMode: Text.Wrap
    color: "#FFE5E7EB"
    font.family: "PingFang SC"
    font.pixelSize: 15
    font.weight: Font.Medium
}
