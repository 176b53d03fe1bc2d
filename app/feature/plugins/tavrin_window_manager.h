#pragma once
// The host channel "tavrin_window_manager" of one window.
#include <qcoro/qcorotask.h>

#include "embedder/channel.h"

namespace app {

class TavrinWindowManager {
public:
    static constexpr const char* kChannel = "tavrin_window_manager";

    // messenger: the window's; it must outlive this object.
    explicit TavrinWindowManager(embedder::BinaryMessenger& messenger);

    // Brings the window to the front without activating it ("showInactive",
    // no arguments). Fails as the channel does: the host's PlatformException
    // (code "no_window" for a window that is gone), MissingPluginException
    // where the host has no handler.
    QCoro::Task<void> showInactive() const;

private:
    embedder::MethodChannel channel_;
};

}  // namespace app
