#pragma once
// Whether the user is looking at the application: the toolkit's application
// lifecycle reduced to three presence values, each change announced. One
// watcher per window.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/broadcast.h"

namespace app {

// The toolkit's application-lifecycle states.
enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };

// "detached", "resumed", ...
const char* appLifecycleStateName(AppLifecycleState state);

// The application lifecycle as the toolkit reports it to one window.
class AppLifecycle {
public:
    virtual ~AppLifecycle() = default;
    // None while the toolkit knows no state yet.
    virtual std::optional<AppLifecycleState> state() const = 0;
    // fn hears every later change of the state while the subscription lives,
    // inside the context current at this call.
    [[nodiscard]] virtual async::Subscription observe(std::function<void(AppLifecycleState)> fn) = 0;
};

enum class AppPresence { foreground, inactive, background };

// "foreground", "inactive", "background".
const char* appPresenceName(AppPresence presence);
// The text form: "AppPresence." + the name.
std::string toString(AppPresence presence);

struct AppPresenceSnapshot {
    AppPresence presence = AppPresence::foreground;

    // The presence's name; with details, followed by " (" + the details
    // joined by ", " + ")".
    std::string describe(const std::vector<std::string>& details = {}) const;
    // The description without details.
    std::string toString() const { return describe(); }
    bool operator==(const AppPresenceSnapshot&) const = default;
};

// Where presence comes from; started once by the watcher.
class AppPresenceSource {
public:
    virtual ~AppPresenceSource() = default;
    virtual QCoro::Task<void> start() = 0;
};

// The application lifecycle itself: there is nothing more to start.
class LifecycleAppPresenceSource final : public AppPresenceSource {
public:
    QCoro::Task<void> start() override;
};

class AppPresenceWatcher {
public:
    explicit AppPresenceWatcher(AppLifecycle& lifecycle,
                                std::unique_ptr<AppPresenceSource> source = std::make_unique<LifecycleAppPresenceSource>());
    AppPresenceWatcher(const AppPresenceWatcher&) = delete;
    AppPresenceWatcher& operator=(const AppPresenceWatcher&) = delete;

    // Once; later calls do nothing. Takes the lifecycle's current state,
    // observes its changes, starts the source and then sets the current
    // snapshot from that state without announcing it.
    QCoro::Task<void> start();
    bool isStarted() const { return started_; }

    // Foreground until started.
    const AppPresenceSnapshot& current() const { return current_; }
    // None until started, or while the toolkit knows no state.
    std::optional<AppLifecycleState> lastLifecycleState() const { return lastState_; }

    // fn hears every later change of presence (not the current one), inside
    // the context current at this call.
    [[nodiscard]] async::Subscription listen(std::function<void(const AppPresenceSnapshot&)> fn);

    // The current snapshot with the detail "lifecycle: " + the last state's
    // name ("unknown" when there is none).
    std::string describe() const;

    // A new lifecycle state: stored, and announced as a snapshot when its
    // presence differs from the current one.
    void didChangeAppLifecycleState(AppLifecycleState state);

    // hidden, paused, detached: background; inactive: inactive; resumed or
    // no state: foreground.
    static AppPresence resolve(std::optional<AppLifecycleState> state);

private:
    AppLifecycle* lifecycle_;
    std::unique_ptr<AppPresenceSource> source_;
    async::Broadcast<AppPresenceSnapshot> changes_;
    async::Subscription observer_;
    std::optional<AppLifecycleState> lastState_;
    AppPresenceSnapshot current_;
    bool started_ = false;
};

}  // namespace app
