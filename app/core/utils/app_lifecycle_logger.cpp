/*
 * Turns presence announcements into log lines of the form old -> new, with the old value kept in
 * lastLogged_ and the new one taken from the watcher's own description.
 */
#include "core/utils/app_lifecycle_logger.h"

#include "core/logger/logger.h"

namespace app {

AppLifecycleLogger::AppLifecycleLogger(AppPresenceWatcher& watcher, Logger& logger)
    : watcher_(&watcher), logger_(&logger) {}

QCoro::Task<void> AppLifecycleLogger::ensureInitialized(std::string windowName) {
    if (initialized_) co_return;
    initialized_ = true;
    windowName_ = std::move(windowName);
    // Listening comes before start, so a change announced while start is suspended is logged too;
    // the first such line shows "unknown" as its previous value, because lastLogged_ is still
    // empty.
    subscription_ = watcher_->listen([this](const AppPresenceSnapshot& snapshot) { logPresenceChange(snapshot); });
    auto start = watcher_->start();
    co_await std::move(start);
    lastLogged_ = watcher_->current().presence;
    logger_->info("AppLifecycleLogger: start observing app presence on the " + windowName_ +
                  ", current: " + watcher_->describe());
}

void AppLifecycleLogger::logPresenceChange(const AppPresenceSnapshot& snapshot) {
    const std::string previous = lastLogged_ ? appPresenceName(*lastLogged_) : "unknown";
    logger_->info("AppLifecycleLogger: app presence changed on the " + windowName_ + ": " + previous + " -> " +
                  watcher_->describe());
    lastLogged_ = snapshot.presence;
}

}  // namespace app
