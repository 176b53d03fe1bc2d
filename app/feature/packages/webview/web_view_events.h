#pragma once
// What one embedded web view reports while it lives. The screens that own a
// web view set the callbacks they need; unset ones are skipped.
#include <functional>
#include <string>

namespace app {

// Why a load failed short of an HTTP answer.
enum class WebViewResourceErrorType { cancelled, hostLookup, connection, timeout, certificate, other };
const char* webViewResourceErrorTypeName(WebViewResourceErrorType type);

struct WebViewResourceError {
    bool isMainFrame = true;
    WebViewResourceErrorType type = WebViewResourceErrorType::other;
    std::string description;
    std::string url;
    int code = 0;  // the engine's error code (-3: aborted)
};

struct WebViewHttpError {
    int status = 0;
    std::string url;
};

struct WebViewRendererGone {
    bool didCrash = false;
    std::string priority = "unknown";
};

enum class WebViewConsoleLevel { info, warning, error };

struct WebViewConsoleMessage {
    WebViewConsoleLevel level = WebViewConsoleLevel::info;
    std::string message;
    int line = 0;
    std::string source;
};

enum class WebViewPermission { microphone, camera, cameraAndMicrophone, geolocation, screen, screenAndAudio,
                               notifications, other };

// A permission the page asked for. The view waits for the answer: call
// respond once, now or later (later calls, and calls after the view went, do
// nothing). Requests the view has refused by itself (storage quota, protocol
// handlers, file-system access) come as `other` with a respond that does
// nothing.
struct WebViewPermissionRequest {
    std::string origin;
    WebViewPermission permission = WebViewPermission::other;
    bool originAllowed = false;  // whether the app talks to pages of this origin
    std::function<void(bool granted)> respond;
};

// A download the page started; the engine has cancelled it already. Empty
// texts are none.
struct WebViewDownloadRequest {
    std::string url;  // fully encoded
    std::string suggestedFileName;
    std::string mimeType;
    std::string userAgent;  // the page's
    std::string pageUrl;    // the page that started it
    bool pageAllowed = false;  // the page is at an allowed origin
};

struct WebViewEvents {
    std::function<void()> created;
    std::function<void(const std::string& url)> loadStart;
    std::function<void(const std::string& url)> loadStop;
    std::function<void(int percent)> progress;
    std::function<void(const WebViewResourceError&)> resourceError;
    std::function<void(const WebViewHttpError&)> httpError;
    std::function<void(const WebViewRendererGone&)> rendererGone;
    std::function<void(const WebViewConsoleMessage&)> consoleMessage;
    // Unset: every permission is denied.
    std::function<void(const WebViewPermissionRequest&)> permissionRequest;
    // Unset: downloads are refused (and logged).
    std::function<void(const WebViewDownloadRequest&)> downloadRequest;
};

}  // namespace app
