#pragma once
// The answer to a web page's camera and microphone requests: each media
// permission the request names is requested from the host in turn, and only
// when all are granted is the request granted. Everything else is denied
// without asking.
#include <functional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "feature/plugins/classroom_media_permissions.h"
#include "feature/packages/webview/web_view_events.h"

namespace async {
class Context;
}

namespace app {

class Logger;

class WebViewPermissionRequestHandler {
public:
    // The status of one media permission, requested from the user when not
    // decided yet.
    using Resolver = std::function<QCoro::Task<PermissionStatus>(ClassroomMediaPermission)>;

    explicit WebViewPermissionRequestHandler(Resolver resolver);

    // Requests each permission over a window's permission channel, which
    // must outlive every request.
    static Resolver requestingOver(MediaPermissionChannel& channel);

    // The media permissions a request asks for, in asking order (camera
    // before microphone); none for anything but camera and microphone.
    static std::vector<ClassroomMediaPermission> mediaPermissionsOf(WebViewPermission permission);

    // Whether to grant the request: only camera and microphone, only to an
    // allowed origin, and only when every one asked for is granted (the
    // first one not granted ends the asking). Fails when the resolver fails.
    QCoro::Task<bool> decide(WebViewPermission permission, bool fromAllowedOrigin) const;

private:
    Resolver resolver_;
};

// The handler of a window: requests over its permission channel (which
// must outlive every request).
WebViewPermissionRequestHandler webViewPermissionRequestHandler(MediaPermissionChannel& channel);

// Answers every permission request of a web view with the handler, each in
// a task of the window's context; a failed decision denies and is logged.
// The context and the logger must outlive the events.
void handleWebViewPermissions(WebViewEvents& events, const async::Context& context, Logger& logger,
                              WebViewPermissionRequestHandler handler);

}  // namespace app
