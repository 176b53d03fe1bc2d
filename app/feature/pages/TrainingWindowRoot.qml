import QtQuick

// The training window's root page.
Rectangle {
    objectName: "trainingWindowRoot"
    color: "#ffffff"
}
