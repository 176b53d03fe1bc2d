#include "feature/packages/media_permissions/classroom_media_permissions.h"

namespace app {
namespace {

PermissionStatus permissionStatusFromReply(std::string_view reply) {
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
    QCoro::Task<std::string> reply = request ? channel.request(std::move(name)) : channel.status(std::move(name));
    const std::string text = co_await std::move(reply);
    co_return permissionStatusFromReply(text);
}

}  // namespace app
