// Presence from the application lifecycle, its announcements and the
// lifecycle log lines, over a lifecycle the test drives.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/logger/logger.h"
#include "core/utils/app_lifecycle_logger.h"
#include "core/utils/app_presence_watcher.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using app::AppLifecycleState;
using app::AppPresence;
using app::AppPresenceSnapshot;
using app::AppPresenceWatcher;
using State = AppLifecycleState;

// A lifecycle under the test's control. state() answers from a stored value and observe() hands
// out changes, so a test can separate what a watcher reads at start from what it hears later.
class ScriptedLifecycle final : public app::AppLifecycle {
public:
    std::optional<State> state() const override { return state_; }
    async::Subscription observe(std::function<void(State)> fn) override { return changes_.listen(std::move(fn)); }
    // The state is stored before it is published, so a listener that asks state() during the
    // callback sees the new value.
    void set(State s) {
        state_ = s;
        changes_.publish(s);
    }
    // Before anyone watches.
    void setQuietly(std::optional<State> s) { state_ = s; }
    // Shows whether a watcher subscribed once or twice.
    std::size_t observers() const { return changes_.listenerCount(); }

private:
    // Empty until a test sets it, which stands for a lifecycle that has not reported yet.
    std::optional<State> state_;
    async::Broadcast<State> changes_;
};

// A source whose start completes when the test says so.
class HeldSource final : public app::AppPresenceSource {
public:
    // The completer is a handle: the test keeps its own copy, and completing that copy finishes
    // the future returned from start().
    explicit HeldSource(async::Completer<void> release) : release_(std::move(release)) {}
    QCoro::Task<void> start() override {
        // Counted on entry, so a start that is still held is already visible to the test.
        ++starts;
        return release_.future();
    }
    int starts = 0;

private:
    async::Completer<void> release_;
};

// Runs a task that must finish without any event loop turn. The ASSERT returns from this helper
// only, so the calling test goes on after the failure is recorded. An error stored in the task is
// thrown again here.
void run(QCoro::Task<void> task) {
    auto done = testsupport::watch(std::move(task));
    ASSERT_TRUE(done->done);
    if (done->error) std::rethrow_exception(done->error);
}

// An unknown state counts as foreground, and hidden, paused and detached all fold into background.
// Moves among those three are therefore not changes of presence.
TEST(AppPresenceTest, LifecycleStatesMapToThreePresences) {
    const std::vector<std::pair<std::optional<State>, AppPresence>> table = {
        {std::nullopt, AppPresence::foreground},  {State::resumed, AppPresence::foreground},
        {State::inactive, AppPresence::inactive}, {State::hidden, AppPresence::background},
        {State::paused, AppPresence::background}, {State::detached, AppPresence::background},
    };
    for (const auto& [state, presence] : table)
        EXPECT_EQ(AppPresenceWatcher::resolve(state), presence)
            << (state ? app::appLifecycleStateName(*state) : "no state");
}

TEST(AppPresenceTest, TextForms) {
    EXPECT_EQ(app::toString(AppPresence::foreground), "AppPresence.foreground");
    EXPECT_EQ(app::toString(AppPresence::inactive), "AppPresence.inactive");
    EXPECT_EQ(app::toString(AppPresence::background), "AppPresence.background");
    const AppPresenceSnapshot snapshot{AppPresence::background};
    EXPECT_EQ(snapshot.toString(), "background");
    // The details are joined with a comma and a space inside one pair of brackets. Without
    // details, as in toString(), there are no brackets.
    EXPECT_EQ(snapshot.describe({"lifecycle: hidden"}), "background (lifecycle: hidden)");
    EXPECT_EQ(snapshot.describe({"lifecycle: paused", "window: main"}), "background (lifecycle: paused, window: main)");
}

// Member order matters: the watcher holds on to the lifecycle and the listener writes to
// announced, so both targets are declared earlier and outlive their users. The listener is
// attached before any start, which lets a test prove that starting announces nothing.
class WatcherTest : public testing::Test {
protected:
    std::vector<AppPresence> announced;
    ScriptedLifecycle lifecycle;
    AppPresenceWatcher watcher{lifecycle};
    async::Subscription listening = watcher.listen([this](const AppPresenceSnapshot& s) { announced.push_back(s.presence); });
};

TEST_F(WatcherTest, StartTakesTheCurrentStateWithoutAnnouncingIt) {
    lifecycle.setQuietly(State::inactive);
    // Before start() the watcher has not looked at the lifecycle, so it still reports its default
    // although inactive is already set.
    EXPECT_EQ(watcher.describe(), "foreground (lifecycle: unknown)");
    run(watcher.start());

    EXPECT_EQ(watcher.current().presence, AppPresence::inactive);
    EXPECT_EQ(watcher.describe(), "inactive (lifecycle: inactive)");
    EXPECT_TRUE(announced.empty());
}

TEST_F(WatcherTest, StartedBeforeAnyStateIsKnownItReportsForeground) {
    run(watcher.start());
    EXPECT_EQ(watcher.current().presence, AppPresence::foreground);
    EXPECT_EQ(watcher.lastLifecycleState(), std::nullopt);
    EXPECT_EQ(watcher.describe(), "foreground (lifecycle: unknown)");
}

// One sequence: the state at start, the changes after it, the presences that must be announced,
// and the final description.
struct ChangeCase {
    const char* name;
    State initial;
    std::vector<State> changes;
    std::vector<AppPresence> announced;
    const char* description;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class WatcherChangeTest : public WatcherTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(WatcherChangeTest, OnlyChangesOfPresenceAreAnnounced) {
    const ChangeCase& c = GetParam();
    lifecycle.setQuietly(c.initial);
    run(watcher.start());
    // The description follows the newest state even when nothing is announced. From paused to
    // hidden, announced stays empty while the text changes to "background (lifecycle: hidden)".
    for (State s : c.changes) lifecycle.set(s);
    EXPECT_EQ(announced, c.announced);
    EXPECT_EQ(watcher.describe(), c.description);
}

// In HiddenDetachedPaused the start is foreground, hidden announces background, and detached and
// paused add nothing, which leaves one announcement for three changes.
INSTANTIATE_TEST_SUITE_P(
    Sequences, WatcherChangeTest,
    testing::Values(
        ChangeCase{"ResumedInactiveResumed", State::resumed, {State::inactive, State::resumed},
                   {AppPresence::inactive, AppPresence::foreground}, "foreground (lifecycle: resumed)"},
        ChangeCase{"PausedToHidden", State::paused, {State::hidden}, {}, "background (lifecycle: hidden)"},
        ChangeCase{"HiddenDetachedPaused", State::resumed, {State::hidden, State::detached, State::paused},
                   {AppPresence::background}, "background (lifecycle: paused)"},
        ChangeCase{"SameStateAgain", State::inactive, {State::inactive, State::inactive}, {},
                   "inactive (lifecycle: inactive)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatcherTest, StartsOnceAndALaterListenerHearsOnlyLaterChanges) {
    async::Completer<void> release;
    auto source = std::make_unique<HeldSource>(release);
    // The watcher takes ownership of the source, so this raw pointer is valid for as long as own
    // exists.
    HeldSource* held = source.get();
    AppPresenceWatcher own(lifecycle, std::move(source));
    std::vector<AppPresence> early;
    auto earlyListener = own.listen([&](const AppPresenceSnapshot& s) { early.push_back(s.presence); });

    lifecycle.setQuietly(State::resumed);
    auto first = testsupport::watch(own.start());
    run(own.start());  // already started: returns at once
    EXPECT_FALSE(first->done);
    EXPECT_EQ(held->starts, 1);
    // The fixture's own watcher is never started here, so the single observer belongs to own, even
    // after two start calls.
    EXPECT_EQ(lifecycle.observers(), 1u);
    // Completing the source resumes the first start directly; no event loop turn lies between this
    // line and the check.
    release.complete();
    ASSERT_TRUE(first->done);

    lifecycle.set(State::hidden);
    std::vector<AppPresence> late;
    // The late listener joins after the change to background. It is not told the current presence
    // and has to read it from current().
    auto lateListener = own.listen([&](const AppPresenceSnapshot& s) { late.push_back(s.presence); });
    EXPECT_EQ(own.current().presence, AppPresence::background);
    lifecycle.set(State::resumed);

    EXPECT_EQ(early, (std::vector<AppPresence>{AppPresence::background, AppPresence::foreground}));
    EXPECT_EQ(late, (std::vector<AppPresence>{AppPresence::foreground}));
}

// The logger refers to the watcher and to the captured log, so both are declared before it. The
// log takes its time from the virtual window's clock.
class LifecycleLoggerTest : public WatcherTest {
protected:
    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    app::AppLifecycleLogger logger{watcher, log.logger};
};

TEST_F(LifecycleLoggerTest, LogsTheStartAndEveryChangeOfPresence) {
    EXPECT_EQ(logger.windowName(), "unknown window");
    lifecycle.setQuietly(State::resumed);
    run(logger.ensureInitialized("main window"));
    // Initialising the logger also starts the watcher, so no separate start() is needed.
    EXPECT_TRUE(watcher.isStarted());

    lifecycle.set(State::hidden);
    lifecycle.set(State::paused);  // same presence: nothing
    lifecycle.set(State::inactive);
    lifecycle.set(State::resumed);

    EXPECT_EQ(log.messagesAt(app::LogLevel::info),
              (std::vector<std::string>{
                  "AppLifecycleLogger: start observing app presence on the main window, current: foreground "
                  "(lifecycle: resumed)",
                  "AppLifecycleLogger: app presence changed on the main window: foreground -> background "
                  "(lifecycle: hidden)",
                  "AppLifecycleLogger: app presence changed on the main window: background -> inactive "
                  "(lifecycle: inactive)",
                  "AppLifecycleLogger: app presence changed on the main window: inactive -> foreground "
                  "(lifecycle: resumed)",
              }));
}

TEST_F(LifecycleLoggerTest, AfterPausedToHiddenTheNextLineNamesTheNewestState) {
    lifecycle.setQuietly(State::paused);
    run(logger.ensureInitialized("training window"));
    lifecycle.set(State::hidden);
    lifecycle.set(State::detached);
    // Paused, hidden and detached are all background, so only the start line has been written so
    // far.
    ASSERT_EQ(log.records.size(), 1u);
    // The next line must carry the state that caused it, inactive, and not one of the unlogged
    // states in between.
    lifecycle.set(State::inactive);

    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].message,
              "AppLifecycleLogger: start observing app presence on the training window, current: background "
              "(lifecycle: paused)");
    EXPECT_EQ(log.records[1].message,
              "AppLifecycleLogger: app presence changed on the training window: background -> inactive "
              "(lifecycle: inactive)");
}

// The first name wins, and the second call writes no start line. Without a state the first line
// reads foreground with an unknown lifecycle.
TEST_F(LifecycleLoggerTest, ASecondInitialisationWithAnotherNameChangesNothing) {
    run(logger.ensureInitialized("main window"));
    run(logger.ensureInitialized("training window"));
    EXPECT_EQ(logger.windowName(), "main window");
    lifecycle.set(State::inactive);

    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "AppLifecycleLogger: start observing app presence on the main window, current: foreground "
                  "(lifecycle: unknown)",
                  "AppLifecycleLogger: app presence changed on the main window: foreground -> inactive "
                  "(lifecycle: inactive)",
              }));
}

// The logger listens before the watcher's start has finished. A change in that gap has no earlier
// presence to compare with, so it is logged as coming from unknown, and the start line follows
// with the presence reached by then.
TEST_F(LifecycleLoggerTest, AChangeWhileTheSourceStartsIsLoggedFromAnUnknownPresence) {
    async::Completer<void> release;
    AppPresenceWatcher held(lifecycle, std::make_unique<HeldSource>(release));
    app::AppLifecycleLogger heldLogger(held, log.logger);
    lifecycle.setQuietly(State::resumed);
    // The source is still held, so this stays pending until release completes.
    auto init = testsupport::watch(heldLogger.ensureInitialized("main window"));
    lifecycle.set(State::hidden);
    release.complete();
    ASSERT_TRUE(init->done);

    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "AppLifecycleLogger: app presence changed on the main window: unknown -> background "
                  "(lifecycle: hidden)",
                  "AppLifecycleLogger: start observing app presence on the main window, current: background "
                  "(lifecycle: hidden)",
              }));
}

}  // namespace
