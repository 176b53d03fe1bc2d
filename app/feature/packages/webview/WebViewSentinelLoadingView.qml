import QtQuick

// A spinner over a line of text, centred on the sentinel's background.
WebViewSentinelCover {
    id: view

    property string message

    Column {
        anchors.centerIn: parent
        width: Math.min(view.width - 64, 460)
        spacing: 16

        Image {
            id: spinner
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
            sourceSize: Qt.size(48, 48)
            source: "icons/sentinel_spinner.svg"
            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: view.visible
            }
        }

        Text {
            objectName: "sentinelLoadingText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: view.message
            color: "#86909C"
            font.pixelSize: 14
        }
    }
}
