#pragma once
// Writes every change of a window's app presence into its log. One per window.
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/broadcast.h"
#include "core/utils/app_presence_watcher.h"

namespace app {

class Logger;

class AppLifecycleLogger {
public:
    AppLifecycleLogger(AppPresenceWatcher& watcher, Logger& logger);
    AppLifecycleLogger(const AppLifecycleLogger&) = delete;
    AppLifecycleLogger& operator=(const AppLifecycleLogger&) = delete;

    // Once per window; later calls, whatever their name, do nothing. Listens
    // to the watcher, starts it and logs the presence it starts with.
    QCoro::Task<void> ensureInitialized(std::string windowName);

    // "unknown window" until initialised.
    const std::string& windowName() const { return windowName_; }

private:
    void logPresenceChange(const AppPresenceSnapshot& snapshot);

    AppPresenceWatcher* watcher_;
    Logger* logger_;
    std::string windowName_ = "unknown window";
    bool initialized_ = false;
    std::optional<AppPresence> lastLogged_;
    async::Subscription subscription_;
};

}  // namespace app
