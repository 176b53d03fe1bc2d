/*
 * Answers permission calls by turning the wire name into a MediaPermission, asking the matching
 * service and turning the result back into a wire string. Camera and microphone go through the
 * capture service, screen capture through the screen service, and the settings page through the
 * settings service. handle owns the call while the chosen coroutine runs. Registration checks the
 * three services once, so the handlers use them without a null check.
 */
#include "plugins/tavrin_permission_plugin.h"

#include <QUrl>

#include <optional>
#include <stdexcept>
#include <string>

namespace host {

namespace {

using embedder::MethodCall;
using embedder::Value;

enum class MediaPermission { camera, microphone, screenCapture };

std::optional<MediaPermission> permissionNamed(const Value& argument) {
    // get_ref throws on a value of another type, so a null or a number has to be turned away
    // first.
    if (!argument.is_string()) return std::nullopt;
    const auto& name = argument.get_ref<const std::string&>();
    if (name == "camera") return MediaPermission::camera;
    if (name == "microphone") return MediaPermission::microphone;
    if (name == "screenCapture") return MediaPermission::screenCapture;
    return std::nullopt;
}

// Being noreturn, it lets the callers dereference their optional straight after the check.
[[noreturn]] void throwInvalidPermission() {
    throw embedder::PlatformException("invalid_permission", "Unknown media permission.", nullptr);
}

// Everything but the camera maps to audio, so callers must deal with screenCapture first, as
// status and request both do.
CaptureMediaType mediaTypeOf(MediaPermission permission) {
    return permission == MediaPermission::camera ? CaptureMediaType::video : CaptureMediaType::audio;
}

const char* statusText(CaptureAuthorizationStatus status) {
    switch (status) {
    case CaptureAuthorizationStatus::authorized:
        return "granted";
    case CaptureAuthorizationStatus::denied:
        // A refusal already made is "permanentlyDenied"; plain "denied" is kept for the undecided
        // state, where a request may still be granted.
        return "permanentlyDenied";
    case CaptureAuthorizationStatus::restricted:
        return "restricted";
    case CaptureAuthorizationStatus::notDetermined:
        break;
    }
    return "denied";  // not decided yet, or a value this code does not know
}

// The anchor of the privacy page; the page as a whole for anything else.
const char* settingsAnchor(const Value& argument) {
    const std::optional<MediaPermission> permission = permissionNamed(argument);
    if (permission == MediaPermission::camera) return "Privacy_Camera";
    if (permission == MediaPermission::microphone) return "Privacy_Microphone";
    if (permission == MediaPermission::screenCapture) return "Privacy_ScreenCapture";
    return "Privacy";
}

// argument is a reference into the call held by handle's frame, which stays alive because handle
// awaits this task.
QCoro::Task<Value> status(MediaPermissionServices& services, const Value& argument) {
    const std::optional<MediaPermission> permission = permissionNamed(argument);
    if (!permission) throwInvalidPermission();
    // preflight gives only yes or no, so screen capture never reports "denied" or "restricted".
    if (*permission == MediaPermission::screenCapture)
        co_return services.screen->preflight() ? "granted" : "permanentlyDenied";
    co_return statusText(services.capture->status(mediaTypeOf(*permission)));
}

QCoro::Task<Value> request(MediaPermissionServices& services, const Value& argument) {
    const std::optional<MediaPermission> permission = permissionNamed(argument);
    // Tested outside the try: inside it, the catch-all would turn the invalid_permission error
    // into an ordinary refusal. Screen capture is a known name but cannot be requested here.
    if (!permission || *permission == MediaPermission::screenCapture) throwInvalidPermission();
    bool given = false;
    try {
        QCoro::Task<bool> answer = services.capture->requestAccess(mediaTypeOf(*permission));
        given = co_await std::move(answer);
    } catch (...) {
        given = false;  // a request that could not be made gave no access
    }
    // Unlike status, this never answers "denied": a refusal and a failed request both read as
    // "permanentlyDenied".
    co_return given ? "granted" : "permanentlyDenied";
}

QCoro::Task<Value> openSettings(MediaPermissionServices& services, const Value& argument) {
    // The anchor becomes the query: "camera" ends the address in "?Privacy_Camera", and null or an
    // unknown name in "?Privacy".
    const QUrl address(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") +
                           QLatin1String(settingsAnchor(argument)),
                       QUrl::StrictMode);
    if (!address.isValid()) co_return false;
    try {
        co_return services.settings->open(address);
    } catch (...) {
        co_return false;  // every failure to open is the answer false
    }
}

// A plain coroutine: the services are the host's and outlive the call, and
// the call's own data lives in this frame, whatever becomes of the handler.
QCoro::Task<Value> handle(MediaPermissionServices& services, MethodCall call) {
    if (call.method == "status") co_return co_await status(services, call.arguments);
    if (call.method == "request") co_return co_await request(services, call.arguments);
    if (call.method == "openSettings") co_return co_await openSettings(services, call.arguments);
    throw embedder::NotImplemented{};
}

}  // namespace

void registerTavrinPermissionPlugin(embedder::BinaryMessenger& messenger, MediaPermissionServices& services) {
    // Checked before the handler is set, so a failed registration leaves the channel as it was.
    if (!services.capture || !services.screen || !services.settings)
        throw std::invalid_argument("registerTavrinPermissionPlugin: every media permission service must be set");
    // A pointer is captured, not a copy, so every call works on the host's own services object.
    MediaPermissionServices* shared = &services;
    embedder::MethodChannel(messenger, kPermissionChannel).setMethodCallHandler([shared](MethodCall call) {
        return handle(*shared, std::move(call));
    });
}

}  // namespace host
