#pragma once
// The host channel "tavrin_webview2" of the application's web views.
#include <qcoro/qcorotask.h>

#include "embedder/channel.h"

namespace app {

class TavrinWebview2 {
public:
    explicit TavrinWebview2(embedder::BinaryMessenger& messenger);

    // Asks the host to end the processes the application's web views own
    // ("terminateOwnedProcesses", no arguments). Fails as the channel does:
    // MissingPluginException where the host has no handler for it.
    QCoro::Task<void> terminateOwnedProcesses() const;

private:
    embedder::MethodChannel channel_;
};

}  // namespace app
