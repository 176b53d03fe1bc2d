#pragma once
// The host's media-permission channel of one window: status and request of
// the camera, microphone and screen-capture permissions, and the system's
// privacy settings.
#include <string>

#include <qcoro/qcorotask.h>

#include "feature/plugins/classroom_media_permissions.h"

namespace embedder {
class BinaryMessenger;
}

namespace app {

// The "tavrin_permission" channel of one window. Every method passes the
// permission name as a plain text. Failures of the channel (error replies,
// no handler) and replies of an unexpected type are thrown to the caller;
// nothing is caught here. The window's messenger must outlive it.
class TavrinPermission final : public MediaPermissionChannel {
public:
    static constexpr const char* kChannel = "tavrin_permission";

    explicit TavrinPermission(embedder::BinaryMessenger& messenger) : messenger_(&messenger) {}

    // The reply text as it comes.
    QCoro::Task<std::string> status(std::string name) override;
    QCoro::Task<std::string> request(std::string name) override;
    // Whether the host opened the settings; a null reply counts as false.
    QCoro::Task<bool> openSettings(std::string name) override;

private:
    QCoro::Task<std::string> textReply(std::string method, std::string name);

    embedder::BinaryMessenger* messenger_;
};

}  // namespace app
