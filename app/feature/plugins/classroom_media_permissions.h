#pragma once
// Camera, microphone and screen-capture permission as the host reports it.
// The host answers over its permission channel with plain texts; the helpers
// here turn those replies into the status values of the platform's
// permission facility and open the system's privacy settings.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "feature/enums/classroom_device_type.h"

namespace app {

// The status values of the platform's permission facility that the host's
// replies map to.
enum class PermissionStatus { granted, denied, restricted, permanentlyDenied };

// "granted", "denied", "restricted", "permanentlyDenied".
constexpr std::string_view permissionStatusName(PermissionStatus status) {
    switch (status) {
        case PermissionStatus::granted: return "granted";
        case PermissionStatus::denied: return "denied";
        case PermissionStatus::restricted: return "restricted";
        case PermissionStatus::permanentlyDenied: return "permanentlyDenied";
    }
    return "unknown";
}

// "PermissionStatus.granted".
inline std::string toString(PermissionStatus status) {
    return "PermissionStatus." + std::string(permissionStatusName(status));
}

// The media permissions the host can check and request.
enum class ClassroomMediaPermission { microphone, camera };

inline constexpr std::array<ClassroomMediaPermission, 2> kClassroomMediaPermissions = {
    ClassroomMediaPermission::microphone, ClassroomMediaPermission::camera};

// The name the permission channel knows the permission by: "microphone",
// "camera".
constexpr std::string_view mediaPermissionChannelName(ClassroomMediaPermission permission) {
    switch (permission) {
        case ClassroomMediaPermission::microphone: return "microphone";
        case ClassroomMediaPermission::camera: return "camera";
    }
    return "unknown";
}

// The screen-capture permission has no member above; the channel knows it by
// this name.
inline constexpr std::string_view kScreenCapturePermissionName = "screenCapture";

// The host's permission channel. "status" and "request" answer with the
// host's reply text as it comes; channel failures (error replies, no
// handler) are thrown to the caller.
class MediaPermissionChannel {
public:
    virtual ~MediaPermissionChannel() = default;
    // The current status of the permission with this channel name, without
    // asking the user.
    virtual QCoro::Task<std::string> status(std::string name) = 0;
    // Asks the user for the permission (the system prompt) unless it is
    // already decided, and answers with the outcome.
    virtual QCoro::Task<std::string> request(std::string name) = 0;
    // Opens the system's privacy settings of the permission; whether they
    // opened.
    virtual QCoro::Task<bool> openSettings(std::string name) = 0;
};

struct ClassroomMediaPermissions {
    // Requests (request true) or reads the status of the permission over the
    // channel and maps the reply: "granted", "permanentlyDenied" and
    // "restricted" to their statuses, any other text to denied. Channel
    // failures reach the caller. The channel must outlive the returned task.
    static QCoro::Task<PermissionStatus> resolvePermissionStatus(MediaPermissionChannel& channel,
                                                                 ClassroomMediaPermission mediaPermission,
                                                                 bool request);

    // Whether the host lets this application capture the screen: true for
    // the reply "granted", false for any other reply, nothing when the
    // channel answers with an error. Other failures (no handler, a reply
    // that is not a text) reach the caller.
    static QCoro::Task<std::optional<bool>> isScreenCaptureGranted(MediaPermissionChannel& channel);

    // Opens the system's screen-capture privacy settings; an error reply of
    // the channel counts as not opened, other failures reach the caller.
    static QCoro::Task<bool> openScreenCaptureSettings(MediaPermissionChannel& channel);

    // Opens the privacy settings of the device's permission. The speaker
    // needs none: false without asking the host. Channel failures reach the
    // caller.
    static QCoro::Task<bool> openSettings(MediaPermissionChannel& channel, ClassroomDeviceType deviceType);
};

}  // namespace app
