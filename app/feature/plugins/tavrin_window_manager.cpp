/*
 * Forwards a single request to the host; the returned task ends with the reply, whose value is
 * dropped.
 */
#include "feature/plugins/tavrin_window_manager.h"

namespace app {

TavrinWindowManager::TavrinWindowManager(embedder::BinaryMessenger& messenger) : channel_(messenger, kChannel) {}

QCoro::Task<void> TavrinWindowManager::showInactive() const {
    auto call = channel_.invokeMethod("showInactive");
    co_await std::move(call);
}

}  // namespace app
