import QtQuick
import QtWebEngine
import Velmora.App

// One embedded web view of the app. Its host (C++) is the view's controller;
// set the address (url) only once the item is complete.
WebEngineView {
    id: view

    readonly property WebEngineViewHost host: WebEngineViewHost {}

    profile: host.profile
    webChannel: host.channel
    settings.javascriptEnabled: true
    settings.playbackRequiresUserGesture: false
    settings.fullScreenSupportEnabled: true
    settings.javascriptCanOpenWindows: false

    Component.onCompleted: host.attach(view)

    // Runs a script of the host in the page's main world (the engine's own
    // evaluation, outside the page's content security policy); its
    // completion value goes back to the host.
    function runScript(callId, script) {
        view.runJavaScript(script, function (result) { view.host.scriptEnded(callId, result) })
    }

    function denyRequest(request) {
        host.requestRefused(request.origin)
        request.reject()
    }

    onLoadingChanged: function (info) {
        host.loadingChanged(info.status, info.url, info.errorDomain, info.errorCode, info.errorString)
    }
    onLoadProgressChanged: host.progressChanged(view.loadProgress)
    onNavigationRequested: function (request) {
        if (!host.navigationAllowed(request.url, request.isMainFrame, request.navigationType))
            request.reject()
    }
    onRenderProcessTerminated: function (terminationStatus, exitCode) {
        host.rendererTerminated(terminationStatus, exitCode)
    }
    onJavaScriptConsoleMessage: function (level, message, lineNumber, sourceID) {
        host.consoleMessage(level, message, lineNumber, sourceID)
    }
    // Every request gets an answer (one left open would hang the page); the
    // host gives it, possibly later.
    onFeaturePermissionRequested: function (securityOrigin, feature) {
        host.permissionRequested(securityOrigin, feature)
    }
    Connections {
        target: view.host
        function onPermissionDecided(securityOrigin, feature, granted) {
            view.grantFeaturePermission(securityOrigin, feature, granted)
        }
    }
    onQuotaRequested: function (request) { denyRequest(request) }
    onRegisterProtocolHandlerRequested: function (request) { denyRequest(request) }
    onFileSystemAccessRequested: function (request) { denyRequest(request) }
    onFullScreenRequested: function (request) { request.accept() }
    onContextMenuRequested: function (request) { request.accepted = true }

    Connections {
        target: view.profile
        function onDownloadRequested(download) {
            if (download.view !== view) return
            download.cancel()
            host.downloadRequested(download.url, download.suggestedFileName, download.mimeType)
        }
    }
}
