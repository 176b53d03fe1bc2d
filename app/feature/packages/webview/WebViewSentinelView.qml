import QtQuick
import Velmora.App
import Velmora.I18n

// A guarded web view: the web view of the sentinel's current generation and,
// above it, what the sentinel shows while the page cannot be used. The owner
// gives the sentinel and, when it wants another than AppWebView, the web
// view's component; each generation gets a new web view.
Item {
    id: root

    required property WebViewSentinel sentinel
    property Component webView: Component { AppWebView {} }

    // The web view, under its generation: a new key makes a new web view.
    WebViewSlot {
        objectName: "sentinelWebViewSlot"
        anchors.fill: parent
        component: root.webView
        key: root.sentinel.webViewKey
        onWebViewCreated: function (webView) { root.sentinel.adoptWebView(webView) }
    }

    WebViewSentinelLoadingView {
        objectName: "sentinelPreparing"
        anchors.fill: parent
        visible: !root.sentinel.prepared
        message: I18n.t.webview.loading.preparingEnvironment
    }

    // Made only once a load fails: a page that loads never builds it (nor
    // the effects of its buttons).
    Loader {
        anchors.fill: parent
        active: root.sentinel.prepared && root.sentinel.failed
        sourceComponent: WebViewSentinelLoadErrorView {
            objectName: "sentinelError"
            kind: root.sentinel.failureKind
            detail: root.sentinel.failureDetail
            canUploadLog: root.sentinel.canUploadLog
            onRetry: root.sentinel.retry()
            onUploadLog: root.sentinel.uploadLog()
        }
    }

    WebViewSentinelLoadingView {
        objectName: "sentinelLoading"
        anchors.fill: parent
        visible: root.sentinel.prepared && root.sentinel.loading
        message: I18n.t.webview.loading.loadingPage
    }

    Rectangle {
        objectName: "sentinelProgress"
        anchors.left: parent.left
        anchors.top: parent.top
        height: 2
        width: parent.width * root.sentinel.progress
        visible: root.sentinel.prepared && root.sentinel.progressVisible
        color: "#2B3340"
    }
}
