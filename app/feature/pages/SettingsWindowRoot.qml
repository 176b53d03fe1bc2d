import QtQuick

// The settings window's root page.
Rectangle {
    objectName: "settingsWindowRoot"
    color: "#ffffff"
}
