import QtQuick

// The main window's root page until the application view takes its place.
Rectangle {
    objectName: "mainRoot"
    color: "#f6f7fb"
    Text {
        anchors.centerIn: parent
        text: "Velmora"
        font.pixelSize: 28
        color: "#1f2330"
    }
}
