import QtQuick
import Velmora.App

// A warning: its text beside a warning icon in a red-tinted, red-bordered
// rounded box.
Rectangle {
    id: notice

    property string text

    implicitHeight: Math.max(label.implicitHeight, icon.height) + 20
    radius: 8
    color: "#1AFF4957"
    border.width: 1
    border.color: "#66FF4957"

    AppFIcon {
        id: icon
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        size: 16
        color: "#FFFF4957"
        icon: ({
            name: "svg",
            attributes: { xmlns: "http://www.w3.org/2000/svg", viewBox: "0 0 24 24", fill: "none" },
            children: [
                { name: "path", attributes: { d: "M12 3.5L21.5 20h-19L12 3.5z", stroke: "black", strokeWidth: "2",
                                              strokeLinejoin: "round" }, children: [] },
                { name: "path", attributes: { d: "M12 10v4.5", stroke: "black", strokeWidth: "2", strokeLinecap: "round" }, children: [] },
                { name: "circle", attributes: { cx: "12", cy: "17.3", r: "1.2", fill: "black" }, children: [] }
            ]
        })
    }

    Text {
        id: label
        anchors.left: icon.right
        anchors.leftMargin: 8
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: notice.text
        wrapMode: Text.Wrap
        color: "#FFFF8A93"
        font.pixelSize: 13
    }
}
