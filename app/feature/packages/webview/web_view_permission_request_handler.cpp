/*
 * Turns the permission requests of a web view into asynchronous yes-or-no answers.
 * handleWebViewPermissions installs a callback that starts one answer task per request; the task
 * awaits decide, which maps the request to media permissions and runs the resolver on each, then
 * hands the result to the request's own respond callback. The tasks share one immutable handler.
 */
#include "feature/packages/webview/web_view_permission_request_handler.h"

#include <exception>
#include <memory>
#include <utility>

#include "async/async.h"
#include "core/logger/logger.h"

namespace app {

namespace {

// The handler and the request are taken by value, so the coroutine frame keeps both alive while a
// decision is pending, even after the event callback has returned.
QCoro::Task<void> answer(std::shared_ptr<const WebViewPermissionRequestHandler> handler,
                         WebViewPermissionRequest request, Logger* logger) {
    bool granted = false;
    try {
        QCoro::Task<bool> decision = handler->decide(request.permission, request.originAllowed);
        granted = co_await std::move(decision);
    } catch (...) {
        logger->warning("Denied a web-view permission request that could not be resolved: " + request.origin,
                        std::current_exception());
        granted = false;
    }
    request.respond(granted);
}

}  // namespace

WebViewPermissionRequestHandler::WebViewPermissionRequestHandler(Resolver resolver) : resolver_(std::move(resolver)) {}

WebViewPermissionRequestHandler::Resolver WebViewPermissionRequestHandler::requestingOver(
    MediaPermissionChannel& channel) {
    return [&channel](ClassroomMediaPermission permission) {
        return ClassroomMediaPermissions::resolvePermissionStatus(channel, permission, /*request=*/true);
    };
}

std::vector<ClassroomMediaPermission> WebViewPermissionRequestHandler::mediaPermissionsOf(
    WebViewPermission permission) {
    switch (permission) {
    case WebViewPermission::microphone: return {ClassroomMediaPermission::microphone};
    case WebViewPermission::camera: return {ClassroomMediaPermission::camera};
    case WebViewPermission::cameraAndMicrophone:
        return {ClassroomMediaPermission::camera, ClassroomMediaPermission::microphone};
    default: return {};
    }
}

QCoro::Task<bool> WebViewPermissionRequestHandler::decide(WebViewPermission permission, bool fromAllowedOrigin) const {
    const std::vector<ClassroomMediaPermission> asked = mediaPermissionsOf(permission);
    // Calling an empty std::function would throw, so a handler without a resolver denies here too.
    if (asked.empty() || !fromAllowedOrigin || !resolver_) co_return false;
    // The copy lives in the coroutine frame, so the callable stays valid across the waits below
    // without relying on this object.
    const Resolver resolver = resolver_;
    for (const ClassroomMediaPermission media : asked) {
        QCoro::Task<PermissionStatus> status = resolver(media);
        if (co_await std::move(status) != PermissionStatus::granted) co_return false;
    }
    co_return true;
}

WebViewPermissionRequestHandler webViewPermissionRequestHandler(MediaPermissionChannel& channel) {
    return WebViewPermissionRequestHandler(WebViewPermissionRequestHandler::requestingOver(channel));
}

void handleWebViewPermissions(WebViewEvents& events, const async::Context& context, Logger& logger,
                              WebViewPermissionRequestHandler handler) {
    auto shared = std::make_shared<const WebViewPermissionRequestHandler>(std::move(handler));
    events.permissionRequest = [shared, context = &context, logger = &logger](const WebViewPermissionRequest& request) {
        // With no respond callback there is nowhere to send an answer, so the request is dropped
        // before any permission is asked for.
        if (!request.respond) return;
        async::spawn(*context, [&] { return answer(shared, request, logger); });
    };
}

}  // namespace app
