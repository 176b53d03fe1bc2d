#pragma once
// The learner's application presence, written into the shared room state
// while a training runs (at start, on each change, periodically and after a
// reconnection) so that the coach's side can show whether the learner is
// looking at the application; background/foreground transitions also go to
// the room-event reporter. Only a learner ever reports.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "async/async.h"
#include "async/life_token.h"
#include "async/broadcast.h"
#include "core/utils/app_presence_watcher.h"
#include "state/cubit.h"

namespace app {

class ClassroomImCubit;
class ClassroomRoomEventReporter;
struct ClassroomImCubitState;
class Logger;

enum class PresenceReportReason { baseline, changed, periodic, reconnect };

// "baseline", "changed", ...
const char* presenceReportReasonName(PresenceReportReason reason);

struct ClassroomPresenceCubitState {
    bool isReporting = false;
    std::optional<AppPresence> presence;  // the presence last reported
};

// What the holder uses of its window; every part can be replaced.
struct ClassroomPresenceCubitServices {
    const async::Context* context = nullptr;  // timers and the default clock
    Logger* logger = nullptr;
    state::StateObserver* observer = nullptr;
    // The application's presence now, and each later change of it.
    std::function<AppPresence()> currentPresence;
    std::function<async::Subscription(std::function<void(AppPresence)>)> listenPresence;
    // "tavrin-classroom-presence-notice-enabled" and
    // "tavrin-classroom-presence-sync-interval" (zero: no periodic report).
    std::function<bool()> readNoticeEnabled;
    std::function<std::chrono::seconds()> readSyncInterval;
    // Wall time in ms; null: the context's clock.
    std::function<std::int64_t()> nowMillis;
    // The room-event reporter's app-lifecycle report (true: background);
    // null: nobody is told.
    std::function<void(bool isBackground)> reportAppLifecycle;

    // The app-lifecycle report to a reporter the presence holder may outlive:
    // each call reports inside context while the reporter lives, and does
    // nothing once it is gone.
    static std::function<void(bool isBackground)> appLifecycleReport(
        const async::Context& context, async::WeakHandle<ClassroomRoomEventReporter> reporter);
};

class ClassroomPresenceCubit : public state::Cubit<ClassroomPresenceCubitState> {
public:
    static constexpr std::chrono::milliseconds kChangeReportSpacing{1000};

    // The IM holder is reached through its handle only: it may be destroyed
    // first, and nothing is reported after that.
    ClassroomPresenceCubit(ClassroomImCubit& im, ClassroomPresenceCubitServices services);
    ~ClassroomPresenceCubit() override;

    void close() override;

private:
    void evaluate(const ClassroomImCubitState& imState);
    void checkConnection(bool connected);
    void start();
    void stop();
    void send(AppPresence presence, PresenceReportReason reason);
    void onPresence(AppPresence presence);
    void scheduleChangeReport(AppPresence presence);
    void flushChange();
    void schedulePeriodic();
    std::int64_t nowMillis() const;
    void cancelTimer(std::optional<async::TimerId>& timer);

    async::WeakHandle<ClassroomImCubit> im_;
    ClassroomPresenceCubitServices services_;
    bool isStudent_;
    bool reporting_ = false;
    std::chrono::seconds period_{5};
    std::optional<AppPresence> current_;
    std::optional<AppPresence> pending_;
    std::optional<AppPresence> lastReported_;
    std::optional<std::int64_t> lastReportedAt_;  // wall ms
    std::optional<bool> lastConnected_;
    std::optional<bool> noticeEnabled_;
    std::optional<async::TimerId> periodicTimer_;
    std::optional<async::TimerId> changeTimer_;
    async::Subscription presenceSub_;
    async::Subscription imSub_;
    async::LifeToken life_;
};

}  // namespace app
