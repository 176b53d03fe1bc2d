import QtQuick

// One feature of the feature card: its icon at the full height, then the
// title and the description (12 px each), 8 px apart.
Item {
    id: feature
    property Component icon
    property string title
    property string description

    implicitWidth: iconHolder.width + 8 + texts.implicitWidth
    implicitHeight: texts.implicitHeight

    Loader {
        id: iconHolder
        objectName: "featureIcon"
        height: feature.height
        width: height
        sourceComponent: feature.icon
        onLoaded: item.anchors.fill = iconHolder
    }
    Column {
        id: texts
        x: iconHolder.width + 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            objectName: "featureTitle"
            color: Qt.rgba(244 / 255, 248 / 255, 255 / 255, 1)
            font.pixelSize: 12
            text: feature.title
        }
        Text {
            objectName: "featureDescription"
            color: Qt.rgba(197 / 255, 210 / 255, 232 / 255, 0.94)
            font.pixelSize: 12
            text: feature.description
        }
    }
}
