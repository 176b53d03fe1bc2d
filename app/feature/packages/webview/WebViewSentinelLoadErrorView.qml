import QtQuick
import Velmora.I18n

// The failure screen of one failure kind: its icon, title and description,
// the detail line, "Reload" and, when the owner offers it, "Upload logs".
WebViewSentinelCover {
    id: view

    property string kind
    property string detail
    property bool canUploadLog: false
    signal retry()
    signal uploadLog()

    readonly property var icons: ({
        network: "icons/sentinel_wifi_off.svg",
        http: "icons/sentinel_cloud_off.svg",
        offline: "icons/sentinel_signal_off.svg",
        timeout: "icons/sentinel_clock.svg",
        renderProcessGone: "icons/sentinel_error.svg"
    })

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.max(0, Math.min(460, flick.width - 64))
            x: (flick.width - width) / 2
            y: Math.max(32, (flick.contentHeight - implicitHeight) / 2)

            Image {
                objectName: "sentinelIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                sourceSize: Qt.size(96, 96)
                source: view.icons[view.kind] || ""
            }
            Item { width: 1; height: 20 }
            Text {
                objectName: "sentinelTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.kind ? I18n.tr("webview.loadError." + view.kind + "Title") : ""
                color: "#1D2129"
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            Item { width: 1; height: 10 }
            Text {
                objectName: "sentinelDescription"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: view.kind ? I18n.tr("webview.loadError." + view.kind + "Description") : ""
                color: "#4E5969"
                font.pixelSize: 14
                lineHeightMode: Text.ProportionalHeight
                lineHeight: 1.6
            }
            Item { width: 1; height: 10; visible: detailText.visible }
            Text {
                id: detailText
                objectName: "sentinelDetail"
                visible: view.detail.length > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                text: view.detail
                color: "#A9AEB8"
                font.pixelSize: 12
            }
            Item { width: 1; height: 28 }
            WebViewSentinelPrimaryButton {
                objectName: "sentinelReload"
                anchors.horizontalCenter: parent.horizontalCenter
                label: I18n.t.webview.loadError.reload
                onTriggered: view.retry()
            }
            Item { width: 1; height: 4; visible: view.canUploadLog }
            WebViewSentinelTextButton {
                objectName: "sentinelUploadLog"
                visible: view.canUploadLog
                anchors.horizontalCenter: parent.horizontalCenter
                label: I18n.t.webview.loadError.uploadLog
                onTriggered: view.uploadLog()
            }
        }
    }
}
