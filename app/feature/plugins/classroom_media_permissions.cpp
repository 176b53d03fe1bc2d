/*
 * Asks the host about media permissions over a channel the caller supplies, and turns its replies
 * into statuses or flags. Each method makes at most one channel call and awaits it. The two
 * screen-capture methods absorb a PlatformException, while the camera and microphone ones let it
 * through. The coroutines hold the channel by reference, so it has to live until their tasks
 * finish.
 */
#include "feature/plugins/classroom_media_permissions.h"

#include "embedder/channel.h"

namespace app {
namespace {

PermissionStatus permissionStatusFromReply(std::string_view reply) {
    // The match is exact and case-sensitive: "Granted" would end up as denied.
    if (reply == "granted") return PermissionStatus::granted;
    if (reply == "permanentlyDenied") return PermissionStatus::permanentlyDenied;
    if (reply == "restricted") return PermissionStatus::restricted;
    // "denied" is the host's answer for a permission the user has not
    // decided yet; anything unexpected counts the same.
    return PermissionStatus::denied;
}

}  // namespace

QCoro::Task<PermissionStatus> ClassroomMediaPermissions::resolvePermissionStatus(
    MediaPermissionChannel& channel, ClassroomMediaPermission mediaPermission, bool request) {
    std::string name(mediaPermissionChannelName(mediaPermission));
    // Only the chosen branch is evaluated, so the name is moved once and the user is prompted only
    // when request is true.
    QCoro::Task<std::string> reply = request ? channel.request(std::move(name)) : channel.status(std::move(name));
    // Kept in a local because the mapping takes a view, which needs the text alive while it is
    // compared.
    const std::string text = co_await std::move(reply);
    co_return permissionStatusFromReply(text);
}

QCoro::Task<std::optional<bool>> ClassroomMediaPermissions::isScreenCaptureGranted(MediaPermissionChannel& channel) {
    std::optional<bool> granted;
    try {
        // The call sits inside the try along with the await, so an exception is caught whether it
        // is thrown on calling or on resuming.
        QCoro::Task<std::string> reply = channel.status(std::string(kScreenCapturePermissionName));
        const std::string text = co_await std::move(reply);
        granted = text == "granted";
    } catch (const embedder::PlatformException&) {
        // Empty rather than false, so that callers can tell an error reply from a permission that
        // is not granted.
        granted.reset();
    }
    co_return granted;
}

QCoro::Task<bool> ClassroomMediaPermissions::openScreenCaptureSettings(MediaPermissionChannel& channel) {
    bool opened = false;
    try {
        QCoro::Task<bool> reply = channel.openSettings(std::string(kScreenCapturePermissionName));
        opened = co_await std::move(reply);
    } catch (const embedder::PlatformException&) {
        opened = false;
    }
    co_return opened;
}

QCoro::Task<bool> ClassroomMediaPermissions::openSettings(MediaPermissionChannel& channel,
                                                          ClassroomDeviceType deviceType) {
    std::optional<ClassroomMediaPermission> permission;
    switch (deviceType) {
        case ClassroomDeviceType::camera: permission = ClassroomMediaPermission::camera; break;
        case ClassroomDeviceType::microphone: permission = ClassroomMediaPermission::microphone; break;
        // Leaves the permission empty, which the check below turns into false before the channel
        // is touched.
        case ClassroomDeviceType::speaker: break;
    }
    if (!permission) co_return false;
    QCoro::Task<bool> reply = channel.openSettings(std::string(mediaPermissionChannelName(*permission)));
    co_return co_await std::move(reply);
}

}  // namespace app
