/*
 * Reduces lifecycle states to presence values and announces a snapshot only when the reduced value
 * changes. start() takes the first state and begins observing; later states pass through
 * didChangeAppLifecycleState, which resolves and stores them and publishes to whoever called
 * listen. Both paths write lastState_ and current_, so describe can pair the presence with the raw
 * state behind it.
 */
#include "core/utils/app_presence_watcher.h"

#include <stdexcept>

namespace app {

const char* appLifecycleStateName(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::detached: return "detached";
    case AppLifecycleState::resumed: return "resumed";
    case AppLifecycleState::inactive: return "inactive";
    case AppLifecycleState::hidden: return "hidden";
    case AppLifecycleState::paused: return "paused";
    }
    // Reached only by a value that is none of the enumerators, such as one made by a cast.
    return "unknown";
}

const char* appPresenceName(AppPresence presence) {
    switch (presence) {
    case AppPresence::foreground: return "foreground";
    case AppPresence::inactive: return "inactive";
    case AppPresence::background: return "background";
    }
    return "foreground";
}

std::string toString(AppPresence presence) { return std::string("AppPresence.") + appPresenceName(presence); }

std::string AppPresenceSnapshot::describe(const std::vector<std::string>& details) const {
    std::string text = appPresenceName(presence);
    if (details.empty()) return text;
    text += " (";
    for (std::size_t i = 0; i < details.size(); ++i) {
        if (i > 0) text += ", ";
        text += details[i];
    }
    text += ")";
    return text;
}

QCoro::Task<void> LifecycleAppPresenceSource::start() { co_return; }

AppPresenceWatcher::AppPresenceWatcher(AppLifecycle& lifecycle, std::unique_ptr<AppPresenceSource> source)
    : lifecycle_(&lifecycle), source_(std::move(source)) {
    // An explicit null replaces the default source and would be dereferenced in start(), so it is
    // refused here.
    if (!source_) throw std::invalid_argument("AppPresenceWatcher needs a presence source");
}

QCoro::Task<void> AppPresenceWatcher::start() {
    if (started_) co_return;
    // Set before the first suspension, so a second call made while the source is starting returns
    // at once, possibly before current_ is settled.
    started_ = true;
    lastState_ = lifecycle_->state();
    observer_ = lifecycle_->observe([this](AppLifecycleState state) { didChangeAppLifecycleState(state); });
    auto sourceStart = source_->start();
    co_await std::move(sourceStart);
    // Resolves lastState_ again rather than a value saved earlier, since the observer may have
    // replaced it while the source was starting.
    current_ = AppPresenceSnapshot{resolve(lastState_)};
}

async::Subscription AppPresenceWatcher::listen(std::function<void(const AppPresenceSnapshot&)> fn) {
    return changes_.listen(std::move(fn));
}

std::string AppPresenceWatcher::describe() const {
    const std::string state = lastState_ ? appLifecycleStateName(*lastState_) : "unknown";
    return current_.describe({"lifecycle: " + state});
}

void AppPresenceWatcher::didChangeAppLifecycleState(AppLifecycleState state) {
    lastState_ = state;
    const AppPresenceSnapshot next{resolve(state)};
    const AppPresence previous = current_.presence;
    // Stored before publishing, so a listener that calls current() or describe() sees the new
    // value. When paused follows hidden, both resolve to background: lastState_ changes and
    // nothing is published.
    current_ = next;
    if (next.presence != previous) changes_.publish(next);
}

AppPresence AppPresenceWatcher::resolve(std::optional<AppLifecycleState> state) {
    if (!state) return AppPresence::foreground;
    switch (*state) {
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached: return AppPresence::background;
    case AppLifecycleState::inactive: return AppPresence::inactive;
    case AppLifecycleState::resumed: return AppPresence::foreground;
    }
    return AppPresence::foreground;
}

}  // namespace app
