/*
 * Sends one request without arguments and finishes when the host has replied, whatever value the
 * reply carries.
 */
#include "feature/plugins/tavrin_webview2.h"

namespace app {

TavrinWebview2::TavrinWebview2(embedder::BinaryMessenger& messenger) : channel_(messenger, "tavrin_webview2") {}

QCoro::Task<void> TavrinWebview2::terminateOwnedProcesses() const {
    auto call = channel_.invokeMethod("terminateOwnedProcesses");
    co_await std::move(call);
}

}  // namespace app
