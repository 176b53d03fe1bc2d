// The orderly exit in virtual time: its steps, their time limits and log
// lines, the watchdog and the forced quit. The main window is a native window
// with its control; the multi-window facility answers on the window's
// messenger from a list of child windows the test keeps.
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QQuickWindow>

#include <chrono>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async.h"
#include "core/logger/logger.h"
#include "embedder/channel.h"
#include "embedder/window.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::DesktopAppExitManager;
using app::LogLevel;
using Ms = std::chrono::milliseconds;

// These texts must match the log exactly. Closers, the unloader and the wait for windows log a
// warning when their time runs out and an error when they throw. A window query or a terminate
// request that gets no answer is logged as an error too.
const std::string kUnloadTimedOut =
    "DesktopAppExitManager: timed out while unloading main window content, force quitting.";
const std::string kUnloadFailed = "DesktopAppExitManager: failed to unload main window content before app exit.";
const std::string kCloserTimedOut = "DesktopAppExitManager: timed out while closing a child window, continue app exit.";
const std::string kCloserFailed = "DesktopAppExitManager: a child window closer threw during app exit.";
const std::string kClosersTimedOut =
    "DesktopAppExitManager: timed out while closing child windows gracefully, force quitting.";
// Expected when the windows are listed properly but one stays open too long. The failure text
// below is for a query that throws or does not answer.
const std::string kChildWindowsTimedOut =
    "DesktopAppExitManager: timed out while waiting for child windows to be destroyed.";
const std::string kChildWindowsFailed = "DesktopAppExitManager: failed to wait for child windows to be destroyed.";
const std::string kWatchdogFired = "DesktopAppExitManager: app exit timed out, forcing quit.";
const std::string kTerminateFailed = "DesktopAppExitManager: failed to terminate owned processes before force quit.";

// How a query of the multi-window facility goes.
enum class Query { answers, fails, neverAnswers };

// Holds one exit manager with its surroundings replaced by recorders: the messenger answers window
// queries from childWindows, the control reports destruction, and the exit functions only take
// notes. Times are milliseconds since the fixture was built, so a recorded 5000 means five virtual
// seconds into the test.
class ExitTest : public testing::Test {
protected:
    ExitTest() {
        // The channel object is a temporary, but the handler stays on the messenger, where the
        // manager's queries arrive.
        embedder::MethodChannel(messenger, "velmora/multi_window").setMethodCallHandler([this](embedder::MethodCall call) {
            return answerMultiWindow(std::move(call));
        });
        // The request is only recorded and the native window stays alive, so a second destroy
        // request can be observed. The queued call lets the emitting code return before the
        // context closes.
        QObject::connect(&control, &embedder::WindowControl::destroyRequested, &host, [this] {
            destroyedAt.push_back(nowMs());
            // As the host does: the application ends with its main window,
            // and the window's runtime with it, on a later turn.
            if (hostEndsWithMainWindow)
                QMetaObject::invokeMethod(&host, [this] { vw.ctx.close(); }, Qt::QueuedConnection);
        });
        app::ProcessExit processExit;
        // Returns after recording, unlike a real exit, so a test can look at the state afterwards.
        // With exitRefused set it throws and records nothing.
        processExit.exit = [this](int status) {
            if (exitRefused) throw std::runtime_error("exit is not available here");
            exits.push_back({status, nowMs()});
        };
        processExit.terminate = [this] { ++terminations; };
        // Created last, when the handlers are in place, and declared as the last member, so it is
        // destroyed before the control, messenger and log it was given.
        manager = std::make_unique<DesktopAppExitManager>(vw.ctx, log.logger, control, messenger, processExit);
    }

    // Reads the steady clock, so setting the wall clock back does not disturb the measured times.
    std::int64_t nowMs() const { return vw.scheduler.clock().steadyMicros() / 1000 - startMs; }
    // Takes an absolute time and advances by the difference: from 4999, advanceTo(5000) moves one
    // millisecond. The target must not lie in the past.
    void advanceTo(std::int64_t ms) { vw.scheduler.advance(Ms(ms - nowMs())); }

    void initialize() {
        auto done = testsupport::watch(manager->ensureInitialized());
        vw.scheduler.runUntilIdle();
        ASSERT_TRUE(done->done);
    }

    // Starts the exit as a caller that waits for it.
    std::shared_ptr<testsupport::Outcome<void>> requestExit() {
        // Running until idle finishes what needs no waiting, so an exit with nothing to wait for
        // has already destroyed the window at 0 ms when this returns.
        auto pending = testsupport::watch(manager->requestExit());
        vw.scheduler.runUntilIdle();
        return pending;
    }

    // Plays the multi-window side. The time is recorded before the answer is chosen, so queries
    // that fail or stay open are counted as well.
    QCoro::Task<embedder::Value> answerMultiWindow(embedder::MethodCall call) {
        const bool current = call.method == "currentWindow";
        if (!current && call.method != "getAllWindowIds") throw embedder::NotImplemented{};
        (current ? currentQueries : listQueries).push_back(nowMs());
        switch (current ? currentQuery : listQuery) {
        case Query::answers: break;
        case Query::fails: throw embedder::PlatformException("window_error", "the windows cannot be listed");
        // Nobody completes this future, so the query stays pending and the manager's own time
        // limit has to end the wait.
        case Query::neverAnswers: co_await never.future(); break;
        }
        if (current) co_return embedder::Value{{"windowId", 0}, {"arguments", ""}};
        // Window 0 is the main window and is part of the listing. The exit has to leave out its
        // own id, the one currentWindow reports, or it would wait for itself.
        embedder::Value ids = embedder::Value::array({0});
        for (std::int64_t id : childWindows) ids.push_back(id);
        co_return ids;
    }

    // A child window's closer: it closes its window after delay, never when
    // delay is none; a negative delay makes it fail after -delay.
    DesktopAppExitManager::Operation closerOf(std::int64_t window, std::optional<Ms> delay) {
        // The lambda is a plain function that calls a member coroutine. Window and delay travel as
        // parameters and so live in the coroutine's frame.
        return [this, window, delay] { return closeWindow(window, delay); };
    }
    QCoro::Task<void> closeWindow(std::int64_t window, std::optional<Ms> delay) {
        // Recorded before the first wait, so the list shows when a closer was started even if it
        // never finishes.
        closerStarts.push_back({window, nowMs()});
        // With no delay the coroutine stops here for good, so the optional is not read while
        // empty.
        if (!delay) co_await never.future();
        // The sign selects the outcome and the size gives the time: Ms(-300) sleeps 300 ms and
        // then throws, leaving the window open.
        co_await async::sleep(vw.scheduler, delay->count() < 0 ? -*delay : *delay);
        if (delay->count() < 0) throw std::runtime_error("the child window refused to close");
        // From now on the listing lacks this window. Erasing an id that is not in the set, such as
        // 7 or 11, does nothing.
        childWindows.erase(window);
    }

    std::vector<std::string> warnings() const { return log.messagesAt(LogLevel::warning); }
    // The messages of the records made through the logger's error handling.
    std::vector<std::string> errors() const { return log.messagesAt(LogLevel::error); }

    testsupport::VirtualWindow vw;
    // Declared after vw because it reads that clock. It is the zero point for every time a test
    // compares.
    const std::int64_t startMs = vw.scheduler.clock().steadyMicros() / 1000;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    QQuickWindow nativeWindow;
    embedder::WindowControl control{nativeWindow};
    embedder::BinaryMessenger messenger;
    QObject host;
    // Left uncompleted on purpose; whatever awaits it hangs until a time limit cuts it off.
    async::Completer<void> never;

    // The child windows still open. Closers remove their id, and the next listing reflects that.
    std::set<std::int64_t> childWindows;
    Query currentQuery = Query::answers;
    Query listQuery = Query::answers;
    std::vector<std::int64_t> currentQueries, listQueries;  // when each query came
    std::vector<std::pair<std::int64_t, std::int64_t>> closerStarts;  // window, when
    std::vector<std::int64_t> destroyedAt;
    // When false, the process survives the main window, which is what brings the watchdog and the
    // forced quit into play.
    bool hostEndsWithMainWindow = true;
    bool exitRefused = false;
    std::vector<std::pair<int, std::int64_t>> exits;  // status, when
    int terminations = 0;

    std::unique_ptr<DesktopAppExitManager> manager;
};

TEST_F(ExitTest, WithNothingToCloseTheMainWindowIsDestroyedAtOnceAfterOneWindowListing) {
    const auto pending = requestExit();

    EXPECT_EQ(destroyedAt, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(currentQueries.size(), 1u);
    EXPECT_EQ(listQueries.size(), 1u);
    EXPECT_TRUE(pending->done);
    // The streamed message is evaluated only if the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(log.records.empty()) << log.messages().front();

    // The application ended with its main window: nothing happens any more.
    vw.scheduler.advance(60s);
    EXPECT_EQ(destroyedAt.size(), 1u);
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(log.records.empty());
}

TEST_F(ExitTest, WhenTheApplicationOutlivesItsMainWindowTheQuitIsForcedFiveSecondsLaterWithStatusZero) {
    hostEndsWithMainWindow = false;
    requestExit();
    // Destruction starts a new limit: the watchdog now fires 5 s after it instead of 30 s after
    // the exit began.
    ASSERT_EQ(destroyedAt, (std::vector<std::int64_t>{0}));

    // One millisecond before the limit nothing is logged; at 5000 the watchdog line appears. The
    // pair of checks pins the limit exactly.
    advanceTo(4999);
    EXPECT_TRUE(warnings().empty());
    advanceTo(5000);
    EXPECT_EQ(warnings(), (std::vector<std::string>{kWatchdogFired}));
    // The forced quit destroys the main window again, waits 3 s, asks the
    // web-view channel (which has no handler here) and exits.
    EXPECT_EQ(destroyedAt, (std::vector<std::int64_t>{0, 5000}));
    advanceTo(7999);
    EXPECT_TRUE(exits.empty());
    advanceTo(8000);
    // The exit comes at 5000 for the watchdog plus 3000 for the wait. The failed terminate request
    // adds no time, because a missing handler is reported at once.
    EXPECT_EQ(exits, (std::vector<std::pair<int, std::int64_t>>{{0, 8000}}));
    ASSERT_EQ(errors(), (std::vector<std::string>{kTerminateFailed}));
    EXPECT_EQ(log.records.back().title, "exception");
    EXPECT_EQ(log.records.back().error,
              "No implementation found for method terminateOwnedProcesses on channel tavrin_webview2");
    // The termination function is the fallback for an exit call that throws, so it stays unused
    // here.
    EXPECT_EQ(terminations, 0);
}

// How the web-view channel reacts to the terminate request and when the process must exit as a
// result.
struct TerminateCase {
    const char* name;
    Query answer;
    std::int64_t exitAtMs;  // after the main window was destroyed
    bool failureLogged;
};

void PrintTo(const TerminateCase& c, std::ostream* os) { *os << c.name; }

class ForcedQuitTest : public ExitTest, public testing::WithParamInterface<TerminateCase> {};

TEST_P(ForcedQuitTest, TheOwnedProcessesAreAskedToEndForAtMostThreeSeconds) {
    const TerminateCase& c = GetParam();
    int calls = 0;
    // The handler is not a coroutine itself, so the checks and the count run when the call
    // arrives, once per request.
    embedder::MethodChannel(messenger, "tavrin_webview2").setMethodCallHandler([&](embedder::MethodCall call) {
        EXPECT_EQ(call.method, "terminateOwnedProcesses");
        EXPECT_TRUE(call.arguments.is_null());
        ++calls;
        // This coroutine lambda is a temporary. It captures nothing and takes its data as
        // parameters, which are kept in the coroutine's frame after the closure is gone.
        return [](Query answer, async::Completer<void> never) -> QCoro::Task<embedder::Value> {
            if (answer == Query::fails) throw embedder::PlatformException("terminate_failed");
            if (answer == Query::neverAnswers) co_await never.future();
            co_return embedder::Value();
        }(c.answer, never);
    });
    hostEndsWithMainWindow = false;
    requestExit();

    // Twenty seconds covers the slowest case at 11000 ms and leaves time for a wrong second
    // request or exit to show up.
    vw.scheduler.advance(20s);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0], (std::pair<int, std::int64_t>{0, c.exitAtMs}));
    const std::vector<std::string> expected =
        c.failureLogged ? std::vector<std::string>{kTerminateFailed} : std::vector<std::string>{};
    EXPECT_EQ(errors(), expected);
}

// The forced quit starts at 5000 and waits until 8000 before asking. An answer or a failure lets
// it exit right then; silence costs the full 3 s limit, giving 11000 and a logged failure.
INSTANTIATE_TEST_SUITE_P(
    Answers, ForcedQuitTest,
    testing::Values(TerminateCase{"Answered", Query::answers, 8000, false},
                    TerminateCase{"Failed", Query::fails, 8000, true},
                    TerminateCase{"NeverAnswered", Query::neverAnswers, 11000, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExitTest, AnExitCallThatIsRefusedIsLoggedAndTheProcessIsSentTheTerminationSignal) {
    hostEndsWithMainWindow = false;
    exitRefused = true;
    requestExit();
    vw.scheduler.advance(20s);

    EXPECT_TRUE(exits.empty());
    // A refused exit must still end the process, so the termination function runs once in its
    // place.
    EXPECT_EQ(terminations, 1);
    // No web-view handler is set, so the terminate failure comes first and the refusal second.
    // Both are error records.
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_EQ(errors()[0], kTerminateFailed);
    const app::LogRecord& refusal = log.records.back();
    EXPECT_EQ(refusal.message,
              "DesktopAppExitManager: exit() is unavailable in this environment, terminating the process directly.");
    EXPECT_EQ(refusal.error, "exit is not available here");
}

TEST_F(ExitTest, TheWatchdogForcesTheQuitThirtySecondsAfterTheExitBegan) {
    // A child window stays open and the wall clock is set back while the
    // exit waits for it: the wait's deadline moves away, the watchdog stays.
    hostEndsWithMainWindow = false;
    childWindows = {1};
    requestExit();
    advanceTo(2000);
    // Moves the wall clock back by 3600 seconds, given in microseconds. The steady clock behind
    // nowMs() goes on unchanged.
    vw.scheduler.setWallMicros(vw.scheduler.clock().nowMicros() - 3600LL * 1'000'000);

    advanceTo(29999);
    EXPECT_TRUE(destroyedAt.empty());
    EXPECT_TRUE(warnings().empty());
    advanceTo(30000);
    // No child window warning appears, which shows that the waiting step never reached its own
    // limit and the watchdog alone ended it.
    EXPECT_EQ(warnings(), (std::vector<std::string>{kWatchdogFired}));
    EXPECT_EQ(destroyedAt, (std::vector<std::int64_t>{30000}));
    // Three seconds after the second destruction step the exit follows, the same distance as in
    // the five second case.
    advanceTo(33000);
    EXPECT_EQ(exits, (std::vector<std::pair<int, std::int64_t>>{{0, 33000}}));
    EXPECT_EQ(errors(), (std::vector<std::string>{kTerminateFailed}));
}

TEST_F(ExitTest, ThreeCloseClicksAndADeclinedTermsOfServiceStartOneExit) {
    int unloads = 0;
    (void)manager->setMainContentUnloader([&]() -> QCoro::Task<void> {
        // Counting happens when the unloader is called, so a second run would show even if its
        // sleep were cut short.
        ++unloads;
        return async::sleep(vw.scheduler, 1s);
    });
    EXPECT_FALSE(control.isPreventClose());
    initialize();
    // Closing has to be prevented for the button to produce a close request that starts the exit,
    // instead of closing the window directly.
    EXPECT_TRUE(control.isPreventClose());

    // The three clicks arrive before the scheduler runs. Together with the request below, four
    // triggers must share one exit, with one unload and one window query.
    for (int click = 0; click < 3; ++click) control.close();
    vw.scheduler.runUntilIdle();
    EXPECT_TRUE(manager->isExiting());
    const auto declined = requestExit();
    vw.scheduler.advance(1s);

    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(currentQueries.size(), 1u);
    EXPECT_EQ(destroyedAt, (std::vector<std::int64_t>{1000}));
    // The late request waits for the exit already under way and completes with it.
    EXPECT_TRUE(declined->done);
    EXPECT_TRUE(log.records.empty());
}

TEST_F(ExitTest, TheCloseButtonStartsTheExitOnlyOnceInstalled) {
    // Before installation nothing listens for the close request, so this click must not start an
    // exit.
    control.close();
    vw.scheduler.runUntilIdle();
    EXPECT_FALSE(manager->isExiting());

    initialize();
    initialize();  // does nothing more: one listener
    control.close();
    vw.scheduler.runUntilIdle();
    EXPECT_TRUE(manager->isExiting());
    // Two initialisations followed by one click give one query, so the click reached the manager
    // once.
    EXPECT_EQ(currentQueries.size(), 1u);
    EXPECT_EQ(destroyedAt.size(), 1u);
}

// An unloader's behaviour, the time at which the window must go, and the messages that come with
// it.
struct UnloadCase {
    const char* name;
    std::optional<Ms> delay;  // none: never completes; negative: fails after -delay
    std::int64_t destroyAtMs;
    std::vector<std::string> warnings;
    std::vector<std::string> errors;
};

void PrintTo(const UnloadCase& c, std::ostream* os) { *os << c.name; }

class UnloadTest : public ExitTest, public testing::WithParamInterface<UnloadCase> {};

TEST_P(UnloadTest, TheMainContentIsUnloadedForAtMostFiveSeconds) {
    const UnloadCase& c = GetParam();
    (void)manager->setMainContentUnloader(closerOf(7, c.delay));
    // The unloader borrows closerOf with window 7. That id is not among the child windows, so the
    // later wait finds nothing open and adds no time.
    requestExit();
    vw.scheduler.advance(10s);

    EXPECT_EQ(closerStarts.size(), 1u);
    EXPECT_EQ(destroyedAt, (std::vector<std::int64_t>{c.destroyAtMs}));
    EXPECT_EQ(warnings(), c.warnings);
    EXPECT_EQ(errors(), c.errors);
    if (!c.errors.empty()) EXPECT_EQ(log.records.back().error, "the child window refused to close");
}

// Destruction follows the unloader's end, at 1300 or 200 ms, or the 5000 ms limit. A failure does
// not stop the exit, and a limit gives a warning where a failure gives an error.
INSTANTIATE_TEST_SUITE_P(
    Unloaders, UnloadTest,
    testing::Values(UnloadCase{"Completes", Ms(1300), 1300, {}, {}},
                    UnloadCase{"Fails", Ms(-200), 200, {}, {kUnloadFailed}},
                    UnloadCase{"NeverCompletes", std::nullopt, 5000, {kUnloadTimedOut}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExitTest, AClearedUnloaderIsNotRun) {
    // The token returned by the setter is spent at once, which leaves no unloader. The exit then
    // destroys the window at 0 ms instead of 1000.
    manager->clearMainContentUnloader(manager->setMainContentUnloader(closerOf(7, Ms(1000))));
    EXPECT_FALSE(manager->mainContentUnloader());
    requestExit();
    EXPECT_TRUE(closerStarts.empty());
    EXPECT_EQ(destroyedAt, (std::vector<std::int64_t>{0}));
}

// Unloaders set and cleared by token: home's (window 1) stays mounted under
// a later screen's (window 2); the latest one still set runs at exit.
enum class UnloaderStep { setHome, setPane, clearHome, clearPane, clearPaneAgain, clearForeign, clearDefault };

// A sequence of set and clear steps and the single unloader, if there is one, that must run at
// exit.
struct UnloaderTokenCase {
    const char* name;
    std::vector<UnloaderStep> steps;
    std::vector<std::int64_t> runs;  // the windows whose unloader ran at exit
};

void PrintTo(const UnloaderTokenCase& c, std::ostream* os) { *os << c.name; }

class UnloaderTokenTest : public ExitTest, public testing::WithParamInterface<UnloaderTokenCase> {};

TEST_P(UnloaderTokenTest, TheLatestUnloaderStillSetRunsAtExit) {
    using enum UnloaderStep;
    // A token of another window's manager names nothing here.
    QQuickWindow otherWindow;
    embedder::WindowControl otherControl{otherWindow};
    embedder::BinaryMessenger otherMessenger;
    // A second manager with its own control and messenger and with exit functions that do nothing,
    // so it leaves no trace in the recorded exits.
    DesktopAppExitManager other(vw.ctx, log.logger, otherControl, otherMessenger, {[](int) {}, [] {}});
    // This is the other manager's first token, as home's is here. Clearing with it must not remove
    // home's unloader by mistake.
    const auto foreign = other.setMainContentUnloader(closerOf(3, Ms(0)));

    DesktopAppExitManager::UnloaderToken home;
    DesktopAppExitManager::UnloaderToken pane;
    for (UnloaderStep step : GetParam().steps) {
        switch (step) {
        case setHome: home = manager->setMainContentUnloader(closerOf(1, Ms(100))); break;
        case setPane: pane = manager->setMainContentUnloader(closerOf(2, Ms(100))); break;
        case clearHome: manager->clearMainContentUnloader(home); break;
        // Both steps use the same token. The second use finds its unloader already gone and must
        // not touch another one.
        case clearPane:
        case clearPaneAgain: manager->clearMainContentUnloader(pane); break;
        case clearForeign: manager->clearMainContentUnloader(foreign); break;
        case clearDefault: manager->clearMainContentUnloader({}); break;
        }
    }
    requestExit();
    vw.scheduler.advance(1s);

    std::vector<std::int64_t> ran;
    // Only the windows matter here, so the start times are dropped. At most one unloader may
    // appear, because the exit runs the latest and not the whole stack.
    for (const auto& start : closerStarts) ran.push_back(start.first);
    EXPECT_EQ(ran, GetParam().runs);
    EXPECT_EQ(destroyedAt.size(), 1u);
}

// SpentTokenClearsNothing sets and clears the pane, sets home and clears the pane again: home
// stays, so 1 runs. With home cleared under the pane, 2 still runs, so clearing does not depend on
// stack order.
INSTANTIATE_TEST_SUITE_P(
    Tokens, UnloaderTokenTest,
    testing::Values(
        UnloaderTokenCase{"HomeAlone", {UnloaderStep::setHome}, {1}},
        UnloaderTokenCase{"HomeThenPaneRunsOnlyThePane", {UnloaderStep::setHome, UnloaderStep::setPane}, {2}},
        UnloaderTokenCase{"PaneClearedRunsHomeAgain",
                          {UnloaderStep::setHome, UnloaderStep::setPane, UnloaderStep::clearPane},
                          {1}},
        UnloaderTokenCase{"HomeClearedUnderThePaneLeavesThePane",
                          {UnloaderStep::setHome, UnloaderStep::setPane, UnloaderStep::clearHome},
                          {2}},
        UnloaderTokenCase{"SpentTokenClearsNothing",
                          {UnloaderStep::setPane, UnloaderStep::clearPane, UnloaderStep::setHome,
                           UnloaderStep::clearPaneAgain},
                          {1}},
        UnloaderTokenCase{"ForeignOrDefaultTokenClearsNothing",
                          {UnloaderStep::setHome, UnloaderStep::clearForeign, UnloaderStep::clearDefault},
                          {1}},
        UnloaderTokenCase{"AllClearedRunsNone",
                          {UnloaderStep::setHome, UnloaderStep::setPane, UnloaderStep::clearHome,
                           UnloaderStep::clearPane},
                          {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExitTest, AFirstCloserThatNeverCompletesIsCutAtFiveSecondsAndTheExitGoesOnWhileTheNextStillRuns) {
    childWindows = {1, 2};
    // Only the addresses are used, as keys for the registrations; the values are never read.
    int owners[2];
    manager->registerChildWindowCloser(&owners[0], closerOf(1, std::nullopt));
    manager->registerChildWindowCloser(&owners[1], closerOf(2, Ms(2000)));
    requestExit();

    advanceTo(4999);
    EXPECT_TRUE(warnings().empty());
    // Up to here the exit is still closing windows and has not begun to ask which ones are open.
    EXPECT_TRUE(currentQueries.empty());
    advanceTo(5000);
    // The first closer uses up both its own 5 s and the whole step's 5 s, so both warnings come at
    // the same moment, the closer's first.
    EXPECT_EQ(warnings(), (std::vector<std::string>{kCloserTimedOut, kClosersTimedOut}));
    // The second closer started as the first was cut; the exit already waits
    // for the windows.
    EXPECT_EQ(closerStarts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {2, 5000}}));
    EXPECT_EQ(currentQueries, (std::vector<std::int64_t>{5000}));
    EXPECT_TRUE(childWindows.count(2));
    // The second closer was started at 5000 and needs 2000 ms. It is not cancelled when the step
    // gives up, so window 2 disappears at 7000.
    advanceTo(7000);
    EXPECT_FALSE(childWindows.count(2));
}

TEST_F(ExitTest, TwoClosersOfFourSecondsEachAreCutByTheStepsFiveSecondLimit) {
    childWindows = {1, 2};
    int owners[2];
    manager->registerChildWindowCloser(&owners[0], closerOf(1, Ms(4000)));
    manager->registerChildWindowCloser(&owners[1], closerOf(2, Ms(4000)));
    requestExit();

    advanceTo(5000);
    // The second closer starts at 4000, so its own limit would be reached at 9000. The step's
    // limit at 5000 comes first, and just that one warning is logged.
    EXPECT_EQ(closerStarts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {2, 4000}}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{kClosersTimedOut}));
    EXPECT_EQ(currentQueries, (std::vector<std::int64_t>{5000}));
    // The second window goes at 8 s; the next listing sees it gone.
    advanceTo(20000);
    // The wait for windows starts at 5000 and may last 5 s. Window 2 goes at 8000, inside that
    // span, so no further warning follows.
    EXPECT_EQ(warnings(), (std::vector<std::string>{kClosersTimedOut}));
    ASSERT_EQ(destroyedAt.size(), 1u);
    // The listing repeats every 100 ms, so the window's end is noticed up to 100 ms after it
    // happens.
    EXPECT_GE(destroyedAt[0], 8000);
    EXPECT_LE(destroyedAt[0], 8100);
}

TEST_F(ExitTest, AChildWindowThatStaysOpenKeepsTheExitWaitingForFiveSeconds) {
    childWindows = {3};
    requestExit();

    advanceTo(5000);
    EXPECT_TRUE(destroyedAt.empty());
    // Five seconds of asking every 100 ms gives about fifty listings. The lower bound leaves the
    // exact count at the edges open.
    EXPECT_GE(listQueries.size(), 50u);  // every 100 ms
    advanceTo(5200);
    EXPECT_EQ(warnings(), (std::vector<std::string>{kChildWindowsTimedOut}));
    ASSERT_EQ(destroyedAt.size(), 1u);
    // The step gives up only after its deadline has passed, so destruction comes strictly after
    // 5000 and, with the polling interval, before 5200.
    EXPECT_GT(destroyedAt[0], 5000);
}

// How the two window queries go, and when and with which error text the wait must end.
struct WindowQueryCase {
    const char* name;
    Query current;
    Query listing;
    std::int64_t destroyAtMs;
    const char* error;
};

void PrintTo(const WindowQueryCase& c, std::ostream* os) { *os << c.name; }

class WindowQueryTest : public ExitTest, public testing::WithParamInterface<WindowQueryCase> {};

TEST_P(WindowQueryTest, AFailedOrSlowWindowQueryEndsTheWaitForChildWindows) {
    const WindowQueryCase& c = GetParam();
    // A window is open in every case, so the exit could not go on so early by finding the list
    // empty. Only the query's failure explains the time.
    childWindows = {4};
    currentQuery = c.current;
    listQuery = c.listing;
    requestExit();
    vw.scheduler.advance(10s);

    EXPECT_EQ(destroyedAt, (std::vector<std::int64_t>{c.destroyAtMs}));
    EXPECT_EQ(errors(), (std::vector<std::string>{kChildWindowsFailed}));
    EXPECT_EQ(log.records.back().error, c.error);
    // An unanswered query counts as an error of the step and not as its time limit, so no warning
    // is expected.
    EXPECT_TRUE(warnings().empty());
}

// Each query has its own 3000 ms limit. A listing that fails at once ends the wait at 0 ms,
// without another try.
INSTANTIATE_TEST_SUITE_P(
    Queries, WindowQueryTest,
    testing::Values(
        WindowQueryCase{"CurrentWindowNeverAnswers", Query::neverAnswers, Query::answers, 3000, "Timed out after 3000 ms"},
        WindowQueryCase{"ListingNeverAnswers", Query::answers, Query::neverAnswers, 3000, "Timed out after 3000 ms"},
        WindowQueryCase{"ListingFails", Query::answers, Query::fails, 0,
                        "PlatformException(window_error, the windows cannot be listed)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExitTest, WithoutAMultiWindowChannelTheWaitIsLoggedAndTheMainWindowStillGoes) {
    // A null handler removes the channel, so the first query fails at once and the exit treats it
    // like any other failed query.
    embedder::MethodChannel(messenger, "velmora/multi_window").setMethodCallHandler(nullptr);
    requestExit();

    EXPECT_EQ(destroyedAt, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(errors(), (std::vector<std::string>{kChildWindowsFailed}));
}

TEST_F(ExitTest, ClosersRunInRegistrationOrderAReplacedOneKeepsItsPlace) {
    childWindows = {1, 2, 3};
    int owners[3];
    manager->registerChildWindowCloser(&owners[0], closerOf(1, Ms(100)));
    manager->registerChildWindowCloser(&owners[1], closerOf(2, Ms(100)));
    manager->registerChildWindowCloser(&owners[2], closerOf(3, Ms(100)));
    // The same owner registers again: the closer is replaced but stays first in line, so 11 runs
    // at 0 and not after 3.
    manager->registerChildWindowCloser(&owners[0], closerOf(11, Ms(100)));
    manager->unregisterChildWindowCloser(&owners[1]);
    manager->unregisterChildWindowCloser(&owners[1]);  // nothing left to remove
    EXPECT_EQ(manager->childWindowCloserCount(), 2u);
    requestExit();
    vw.scheduler.advance(1s);

    // The closers run one after another: 11 takes 100 ms, then 3 starts. The closer for 2 was
    // unregistered and does not appear.
    EXPECT_EQ(closerStarts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{11, 0}, {3, 100}}));
}

TEST_F(ExitTest, ClosersChangedDuringTheExitDoNotChangeThatRun) {
    childWindows = {1, 2};
    int owners[3];
    // The first closer changes the registrations while the exit is going through them, then
    // returns the real closing task.
    manager->registerChildWindowCloser(&owners[0], [&, first = closerOf(1, Ms(100))] {
        // As a window manager does when its window goes.
        manager->unregisterChildWindowCloser(&owners[1]);
        manager->registerChildWindowCloser(&owners[2], closerOf(9, Ms(100)));
        return first();
    });
    manager->registerChildWindowCloser(&owners[1], closerOf(2, Ms(100)));
    requestExit();
    vw.scheduler.advance(1s);

    // The run keeps the closers it began with: 2 still runs at 100 ms although it was removed, and
    // 9 does not run although it was added.
    EXPECT_EQ(closerStarts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {2, 100}}));
    // The changes do apply to the registry itself: two registered, one removed and one added
    // leaves two.
    EXPECT_EQ(manager->childWindowCloserCount(), 2u);
}

TEST_F(ExitTest, AFailingCloserIsLoggedAndTheNextOneRuns) {
    childWindows = {1, 2};
    int owners[3];
    // Without a co_await or co_return this lambda is an ordinary function, so it throws from the
    // call itself and returns no task. The next closer fails later, through its task, and both
    // ways must be caught.
    manager->registerChildWindowCloser(&owners[0], [] () -> QCoro::Task<void> {
        throw std::logic_error("no window to close");
    });
    manager->registerChildWindowCloser(&owners[1], closerOf(1, Ms(-300)));
    manager->registerChildWindowCloser(&owners[2], closerOf(2, Ms(100)));
    requestExit();
    vw.scheduler.advance(1s);

    // The first closer never reaches closeWindow and so leaves no entry. The second fails after
    // 300 ms, and the third starts right then.
    EXPECT_EQ(closerStarts, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {2, 300}}));
    EXPECT_EQ(errors(), (std::vector<std::string>{kCloserFailed, kCloserFailed}));
    std::vector<std::string> texts;
    for (const auto& r : log.records) texts.push_back(r.title + ": " + r.error);
    // The title tells the two kinds apart: the logic_error is recorded as "error" and the
    // runtime_error as "exception".
    EXPECT_EQ(texts, (std::vector<std::string>{"error: no window to close",
                                               "exception: the child window refused to close"}));
    EXPECT_TRUE(warnings().empty());
}

}  // namespace
