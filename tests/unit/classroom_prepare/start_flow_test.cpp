// The start sequence's course with a scripted API: the timed-out training
// window (reported once per view), the bounded feature-flag refresh, the
// single flight, the coach's start without the learner and its Retry, a
// closed trial, the view going away at each await, the room connection
// failing after the view has gone, the initial room lookup, and the error
// following the window's language.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/i18n/app_locale.h"
#include "start_fixture.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace starttest;
using app::ClassroomStep;
using app::TavrinUserType;

// These texts are compared for equality with whole log messages, so they must change together with
// the wording in the start sequence. A check that expects zero matches would still pass after such
// a change, while one that expects a match would fail.
const std::string kCompleted = "Completed classroom training with automatic retries successfully.";
const std::string kStoppedTimedOut = "Stopping the classroom start because the scheduled training window has ended.";
// Carries the room and user ids, so it matches only when the scripted lookup answers "room-9" and
// the session's user is "coach-7".
const std::string kEnteringRoom = "connectTrtc: entering TRTC room, roomId=room-9, userId=coach-7";

// Runs for both roles, because the window check must end a coach's and a learner's sequence alike.
class StartExceededTest : public StartTest, public ::testing::WithParamInterface<TavrinUserType> {};

TEST_P(StartExceededTest, APastTrainingWindowStoresTheRoomTimesOutAndReportsOncePerView) {
    const TavrinUserType role = GetParam();
    // Two hours back is well past the window: 30 minutes of training plus 300 s of grace end 35
    // minutes after the start, so the check finds it exceeded by 85 minutes.
    const std::int64_t started = nowMs() - 2 * 3600 * 1000;
    // Set before open(), yet the view's initial lookup does not see it: that call is answered from
    // `initialRoom`, and `rooms` serves the sequence's own lookups.
    api->rooms.otherwise = [started] { return answered<Room>(room("room-9", started)); };
    open(params(role));
    markDidEnterRoom();
    markTrainingStarted();
    // Longer than the 2 s transition, so a sequence that wrongly went on would have reached the
    // ongoing step by now.
    advance(5s);

    ASSERT_TRUE(scope->classroom().state().roomInfo.has_value());
    EXPECT_EQ(scope->classroom().state().roomInfo->userSig, "sig-1") << "the room info is stored first";
    EXPECT_TRUE(controller->isTimedOut());
    EXPECT_FALSE(controller->showError());
    EXPECT_FALSE(controller->showStartButton());
    EXPECT_EQ(step(), ClassroomStep::prepare);
    EXPECT_EQ(api->count("getRtcRoom"), 1u) << "a timed-out window is not retried";
    EXPECT_EQ(countOf(kStoppedTimedOut), 1u);
    // A timed-out window ends the run as completed, not as failed, which is why neither an error
    // nor a further attempt follows.
    EXPECT_EQ(countOf(kCompleted), 1u);
    // In milliseconds: 1,800,000 for the 30 minutes and 300,000 for the grace, so `started` +
    // 2,100,000.
    const std::int64_t latestEnd = started + 30 * 60 * 1000 + 300 * 1000;
    // The check ran before the 5 s advance, at the virtual time the marks were set, hence the 5000
    // subtracted from the present time.
    EXPECT_EQ(countOf("checkIsTrainingExceedScheduledEndTime: now=" + std::to_string(nowMs() - 5000) +
                      ", trainingStartTime=" + std::to_string(started) +
                      ", trainingDuration=30min, extraDuration=0s, isTrial=false, latestEndTime=" +
                      std::to_string(latestEnd) + ", isExceeded=true"),
              1u);
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0].event, "classroom_training_exceeded");
    EXPECT_EQ(tracked[0].extra, (Json{{"bizId", "training-1001"},
                                      {"userType", std::string(role.name())},
                                      {"stage", "prepare"},
                                      {"latestEndTime", latestEnd}}));

    // Retry checks again: still timed out, no second event.
    controller->retry();
    advance(5s);
    // The count covers the whole test: one stop from the first run and one from the retry, while
    // the tracked event stays at one.
    EXPECT_EQ(countOf(kStoppedTimedOut), 2u);
    EXPECT_EQ(tracked.size(), 1u);
    EXPECT_TRUE(controller->isTimedOut());
    EXPECT_EQ(step(), ClassroomStep::prepare);
    EXPECT_TRUE(uncaught.empty());
}

// The generator's result becomes part of the test name, so it must be unique and made of
// characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Roles, StartExceededTest, ::testing::Values(TavrinUserType::teacher, TavrinUserType::student),
                         [](const auto& info) { return std::string(info.param.name()); });

// Without a start time there is no latest end to compare with, so the check logs null for both and
// lets the sequence go on to the ongoing step.
TEST_F(StartTest, ARoomWithoutTimesIsNeverTimedOut) {
    api->rooms.otherwise = [] { return answered<Room>(room("room-9", std::nullopt)); };
    open(params(TavrinUserType::teacher));
    markDidEnterRoom();
    advance(3s);
    EXPECT_EQ(countOf("checkIsTrainingExceedScheduledEndTime: now=" + std::to_string(nowMs() - 3000) +
                      ", trainingStartTime=null, trainingDuration=30min, extraDuration=0s, isTrial=false, "
                      "latestEndTime=null, isExceeded=false"),
              1u);
    EXPECT_FALSE(controller->isTimedOut());
    EXPECT_TRUE(tracked.empty());
    EXPECT_EQ(step(), ClassroomStep::ongoing);
}

// One way the flag refresh can behave, and the step time it must lead to. The transition takes
// 2000 ms; a refresh that never answers adds its 1000 ms limit, giving 3000, while a failing or
// absent one adds nothing.
struct RefreshCase {
    const char* name;
    enum { hangs, fails, absent } refresh;
    std::int64_t stepAfterMs;  // from the sequence's start
    const char* logged;        // the refresh's own line, if any
    app::LogLevel level;       // and its level
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failing case would be printed as the raw bytes of the struct, pointers included.
void PrintTo(const RefreshCase& c, std::ostream* os) { *os << c.name; }

class StartFlagRefreshTest : public StartTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(StartFlagRefreshTest, TheStepChangesAtMostOneSecondAfterTheTransitionWhateverTheRefreshDoes) {
    const RefreshCase& c = GetParam();
    // Copies of a completer share one state, so the copy captured below hands out the future that
    // the complete() at the end of the test answers.
    async::Completer<void> never;
    if (c.refresh == RefreshCase::hangs) flagRefresh = [never] { return never.future(); };
    if (c.refresh == RefreshCase::fails)
        flagRefresh = []() -> QCoro::Task<void> {
            // The unreachable co_return that follows makes this lambda a coroutine. Without it the
            // exception would leave the call itself instead of coming out of the awaited task.
            throw std::runtime_error("flag service down");
            co_return;
        };
    // open() applies this hook to the window's services before it builds the scope, so it has to
    // be set first.
    if (c.refresh == RefreshCase::absent) adjustWindow = [](app::ClassroomWindowServices& w) { w.refreshFlags = {}; };
    api->rooms.otherwise = [this] { return answered<Room>(room("room-9", nowMs())); };
    open(params(TavrinUserType::student));
    // Taken after open() and before the marks, because the learner's sequence starts only once the
    // marks are set, and they use no virtual time.
    const std::int64_t t0 = nowMs();
    markDidEnterRoom();
    markTrainingStarted();
    advance(5s);

    // stepTime() is empty if the step was never reached, so this also fails when the sequence gets
    // stuck.
    EXPECT_EQ(stepTime(ClassroomStep::ongoing), t0 + c.stepAfterMs);
    EXPECT_EQ(flagRefreshes, c.refresh == RefreshCase::absent ? 0 : 1);
    if (c.logged) EXPECT_EQ(countAt(c.level, c.logged), 1u);
    EXPECT_EQ(countOf(kCompleted), 1u);
    EXPECT_FALSE(controller->showError());
    never.complete();  // a late answer is dropped
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(uncaught.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Refreshes, StartFlagRefreshTest,
    ::testing::Values(
        RefreshCase{"hangs", RefreshCase::hangs, 3000,
                    "Timeout occurred while refreshing GrowthBook before entering the classroom.", app::LogLevel::warning},
        RefreshCase{"fails", RefreshCase::fails, 2000,
                    "Failed to refresh GrowthBook before entering the classroom ongoing step.", app::LogLevel::error},
        RefreshCase{"absent", RefreshCase::absent, 2000, nullptr, app::LogLevel::info}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartTest, ATriggerDuringARunIsSkippedWithoutACall) {
    async::Completer<Room> lookup;
    // Left pending, the first lookup holds the run open at its first await, so the retry below
    // meets a sequence in flight.
    api->rooms.queued.push_back(lookup);
    open(params(TavrinUserType::teacher));
    markDidEnterRoom();
    ASSERT_TRUE(controller->isStarting());
    controller->retry();
    window.scheduler.runUntilIdle();
    // The retry is logged before the single-flight guard turns it away, so both lines appear
    // although no call is made.
    EXPECT_EQ(countOf("retryStart: manual retry triggered, userType=teacher"), 1u);
    EXPECT_EQ(countOf("runStartWithRetry: already doing start, skipping"), 1u);
    EXPECT_EQ(api->count("getRtcRoom"), 1u);

    // The original run picks up this answer and finishes alone; 3 s covers its 2 s transition.
    lookup.complete(room("room-9", nowMs()));
    advance(3s);
    EXPECT_EQ(countOf("Starting classroom training with automatic retries."), 1u);
    EXPECT_EQ(api->count("getRtcRoom"), 1u);
    EXPECT_EQ(step(), ClassroomStep::ongoing);
}

// The learner has not been marked as in the room, so entry is not allowed and the confirmed start
// takes the start-only path: one startTraining call, no signature, and a room info without
// `userSig`.
TEST_F(StartTest, TheConfirmedManualStartStartsTheTrainingWithoutEnteringTheRoom) {
    open(params(TavrinUserType::teacher));
    ASSERT_FALSE(controller->isAllowedToEnterRoom());
    const std::int64_t t0 = nowMs();
    controller->confirmManualStart();
    window.scheduler.runUntilIdle();

    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(countOf("confirmPresenterManualStart: showing the start training confirmation dialog."), 1u);
    EXPECT_EQ(countOf("doPresenterStartTrainingOnly: triggered (presenter), userType=teacher"), 1u);
    EXPECT_EQ(api->count("startTraining"), 1u);
    EXPECT_EQ(api->count("generateTrtcUserSig"), 0u);
    ASSERT_TRUE(scope->classroom().state().roomInfo.has_value());
    EXPECT_EQ(scope->classroom().state().roomInfo->roomId, "room-started");
    EXPECT_FALSE(scope->classroom().state().roomInfo->userSig.has_value());
    EXPECT_EQ(scope->im().state().state.isTrainingStarted, true);
    EXPECT_TRUE(controller->showClockCard());
    // The scripted startTraining answers with the virtual time of the call, which is still `t0`
    // because nothing has advanced the clock.
    EXPECT_EQ(controller->clockStartTime(), QVariant(double(t0)));
    EXPECT_FALSE(controller->clockEndTime().isValid());
    EXPECT_EQ(controller->totalDurationMs(), 30.0 * 60 * 1000);
    EXPECT_EQ(countOf("attemptPresenterStart: start training only, skipping room entry."), 1u);
    EXPECT_EQ(countOf(kCompleted), 1u);
    // Runs past the 2 s transition to show that a start-only run never schedules the step change.
    advance(5s);
    EXPECT_EQ(step(), ClassroomStep::prepare);
    EXPECT_FALSE(controller->isStarting());
    EXPECT_EQ(countOf(kEnteringRoom), 0u);
}

TEST_F(StartTest, ADeclinedConfirmationStartsNothing) {
    // Must be set before confirmManualStart(): the scripted dialog reads it when it is shown and
    // runs onConfirm only for true.
    confirmAnswer = false;
    open(params(TavrinUserType::teacher));
    controller->confirmManualStart();
    advance(3s);
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(api->count("getRtcRoom") + api->count("startTraining"), 0u);
    EXPECT_FALSE(controller->isStarting());
}

TEST_F(StartTest, RetryAfterAFailedStartOnlyStartsOnlyAgainWithoutTheConfirmation) {
    // The 502 carries an empty body, so there is no server text to show and the coach's default
    // message appears.
    api->starts.alwaysFail(httpFailure(502));
    open(params(TavrinUserType::teacher));
    controller->confirmManualStart();
    advance(3s);
    ASSERT_TRUE(controller->showError());
    EXPECT_EQ(startError(), kCoachDefault);
    // One run makes three attempts before it gives up, all within the 3 s; the retry's own three
    // bring the total to six.
    EXPECT_EQ(api->count("startTraining"), 3u);

    controller->retry();
    // Read before the scheduler runs again: retry() itself must set the running state and clear
    // the old error, so the view changes at once.
    EXPECT_TRUE(controller->isStarting());
    EXPECT_FALSE(controller->showError());
    advance(3s);
    EXPECT_EQ(confirms, 1) << "no second confirmation";
    EXPECT_EQ(countOf("doPresenterStartTrainingOnly: triggered (presenter), userType=teacher"), 2u);
    EXPECT_EQ(api->count("startTraining"), 6u);
    EXPECT_EQ(api->count("generateTrtcUserSig"), 0u);
    EXPECT_TRUE(controller->showError());
}

TEST_F(StartTest, AClosedTrialShowsItsMessageAtOnceAndStartsNothing) {
    open(params(TavrinUserType::teacher, true));
    markTrainingClosed();
    EXPECT_EQ(countOf("useEffect[teacher]: trial training already closed, skipping auto start."), 1u);
    EXPECT_TRUE(controller->trialClosed());
    EXPECT_TRUE(controller->showError());
    EXPECT_EQ(startError(), kTrialClosed);

    // Entry is not allowed yet, so this retry goes to the start-only path, which refuses before
    // any API call.
    controller->retry();
    window.scheduler.runUntilIdle();
    EXPECT_EQ(countOf("doPresenterStartTrainingOnly: blocking start because the trial training has already closed."),
              1u);
    // Entry allowed now: the trigger still refuses.
    markDidEnterRoom();
    // Counted over the whole test: one line from the closing mark and one from the room mark,
    // which triggers the auto start anew.
    EXPECT_EQ(countOf("useEffect[teacher]: trial training already closed, skipping auto start."), 2u);
    advance(3s);
    EXPECT_EQ(api->count("getRtcRoom") + api->count("startTraining"), 0u);
    EXPECT_EQ(startError(), kTrialClosed);
    EXPECT_FALSE(controller->showStartButton());
}

// The await at which the view is destroyed. With the run starting at 0 ms, the lookup is pending
// at 0, the retry pause is running at 500, the 2000 ms transition at 1000, and the flag refresh,
// which may last until 3000, at 2500.
struct GoneCase {
    const char* name;
    enum { duringLookup, duringRetryPause, duringTransition, duringFlagRefresh } when;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class StartViewGoneTest : public StartTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(StartViewGoneTest, ASequenceWhoseViewWentStopsAtItsNextAwait) {
    const GoneCase& c = GetParam();
    async::Completer<Room> lookup;
    async::Completer<void> never;
    if (c.when == GoneCase::duringLookup) api->rooms.queued.push_back(lookup);
    if (c.when == GoneCase::duringRetryPause) api->rooms.queued.push_back(failed<Room>(httpFailure(502)));
    if (c.when == GoneCase::duringFlagRefresh) flagRefresh = [never] { return never.future(); };
    api->rooms.otherwise = [this] { return answered<Room>(room("room-9", nowMs())); };
    open(params(TavrinUserType::teacher));
    markDidEnterRoom();
    if (c.when == GoneCase::duringRetryPause) advance(500ms);
    if (c.when == GoneCase::duringTransition) advance(1s);
    if (c.when == GoneCase::duringFlagRefresh) advance(2500ms);
    // The calls made so far differ by case, so the later checks compare with these counts instead
    // of with fixed numbers.
    const std::size_t lookups = api->count("getRtcRoom");
    const std::size_t signatures = api->count("generateTrtcUserSig");
    const std::size_t entering = countOf(kEnteringRoom);
    // Also proves the timing of the retry-pause case: a second lookup here would mean that the
    // pause was already over.
    ASSERT_EQ(lookups, 1u);

    controller.reset();
    // A usable room arrives after the view has gone, so the sequence has to stop by its own check
    // and not for want of an answer.
    if (c.when == GoneCase::duringLookup) lookup.complete(room("room-9", nowMs()));
    // Outlasts the retry pause, the rest of the transition and the refresh limit, so each timer
    // left behind gets its chance to fire.
    advance(5s);

    EXPECT_EQ(api->count("getRtcRoom"), lookups);
    EXPECT_EQ(api->count("generateTrtcUserSig"), signatures);
    EXPECT_EQ(countOf(kEnteringRoom), entering) << "no room connection once the view has gone";
    EXPECT_EQ(step(), ClassroomStep::prepare);
    EXPECT_EQ(countOf(kCompleted), 0u);
    EXPECT_EQ(countOf("Stopping classroom training retries after reaching the retry limit."), 0u);
    never.complete();
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(uncaught.empty());
}

INSTANTIATE_TEST_SUITE_P(Awaits, StartViewGoneTest,
                         ::testing::Values(GoneCase{"duringLookup", GoneCase::duringLookup},
                                           GoneCase{"duringRetryPause", GoneCase::duringRetryPause},
                                           GoneCase{"duringTransition", GoneCase::duringTransition},
                                           GoneCase{"duringFlagRefresh", GoneCase::duringFlagRefresh}),
                         [](const auto& info) { return std::string(info.param.name); });

// The step change destroys the step's view inside gotoStep, as the classroom
// view's loader does; the room connection then fails on its own.
TEST_F(StartTest, TheRoomConnectionFailingAfterTheViewHasGoneOnlyLogsItsFailure) {
    trtc::test::EnterRoomScript failing;
    failing.errorCode = -3301;
    failing.errorMessage = "enter failed";
    failing.result = -3301;
    // Scripted before the view opens, because the sequence enters the room by itself during the
    // advance below.
    trtc::test::scriptEnterRoom(failing);
    api->rooms.otherwise = [this] { return answered<Room>(room("room-9", nowMs())); };
    openWithStepSwitch(params(TavrinUserType::teacher));
    markDidEnterRoom();
    // 500 ms beyond the step change at 2000 ms, which has by then destroyed the controller through
    // the step switch.
    advance(2500ms);
    ASSERT_EQ(controller, nullptr);
    EXPECT_EQ(step(), ClassroomStep::ongoing);
    EXPECT_EQ(countOf(kCompleted), 1u) << "the lines already due are logged";
    advance(3s);

    // The run was already logged as completed: it does not depend on the outcome of the room
    // connection, which reports its failure separately.
    EXPECT_EQ(countOf("Failed to enter the TRTC room."), 1u);
    EXPECT_EQ(countOf("connectTrtc: successfully entered TRTC room"), 0u);
    for (const auto& r : log.records)
        if (r.message == "Failed to enter the TRTC room.") EXPECT_FALSE(r.stack.empty()) << "logged with its stack";
    EXPECT_TRUE(uncaught.empty());
}

// The session closing (the user leaves) while the media room is still being
// entered: the holders go with the scope, the entry ends without reaching them.
TEST_F(StartTest, TheSessionClosingWhileTheRoomIsEnteredLeavesNothingBehind) {
    trtc::test::EnterRoomScript slow;
    slow.delayMs = 1500;
    trtc::test::scriptEnterRoom(slow);
    api->rooms.otherwise = [this] { return answered<Room>(room("room-9", nowMs())); };
    openWithStepSwitch(params(TavrinUserType::teacher));
    markDidEnterRoom();
    // Only 200 ms after the step change, so the entry with its 1500 ms delay is still pending when
    // the scope closes.
    advance(2200ms);
    ASSERT_EQ(step(), ClassroomStep::ongoing);
    ASSERT_EQ(countOf("connectTrtc: entering room with virtualBackgroundEnabled=false"), 1u);

    // Releases the fixture's listener on the scope's classroom holder before that holder goes.
    stepSwitch = {};
    closeScope();
    // Passes the moment at which the slow entry would have finished, so a late completion touching
    // the closed holders would show here.
    advance(3s);
    testsupport::drainEvents();
    EXPECT_EQ(countOf("connectTrtc: successfully entered TRTC room"), 0u);
    EXPECT_TRUE(uncaught.empty());
}

struct InitialCase {
    const char* name;
    std::exception_ptr failure;  // null: answers `found`
    bool found;
    const char* logged;
};
void PrintTo(const InitialCase& c, std::ostream* os) { *os << c.name; }

class StartInitialLookupTest : public StartTest, public ::testing::WithParamInterface<InitialCase> {};

TEST_P(StartInitialLookupTest, TheInitialLookupStoresAFoundRoomForTheClockAndLogsTheRest) {
    const InitialCase& c = GetParam();
    const std::int64_t started = nowMs() - 60'000;
    // A failure takes precedence over `found`; with neither, the script's default stays and
    // answers that there is no record.
    if (c.failure)
        api->initialRoom.alwaysFail(c.failure);
    else if (c.found)
        api->initialRoom.otherwise = [started] { return answered<Room>(room("room-9", started, started + 1800000)); };
    open(params(TavrinUserType::teacher));

    // Holds for the failing cases too: the initial lookup is not repeated, unlike the attempts of
    // the sequence.
    EXPECT_EQ(api->count("initialLookup"), 1u);
    if (c.logged) EXPECT_EQ(countOf(c.logged), 1u);
    const auto& info = scope->classroom().state().roomInfo;
    EXPECT_EQ(info.has_value(), c.found);
    // The lookup brings times but no signature, so the clock can run while `userSig` stays empty.
    // The end is 1,800,000 ms, or 30 minutes, after the start.
    if (c.found) {
        EXPECT_EQ(info->roomId, "room-9");
        EXPECT_FALSE(info->userSig.has_value());
        EXPECT_EQ(info->teacherId, "coach-7");
        EXPECT_EQ(controller->clockStartTime(), QVariant(double(started)));
        EXPECT_EQ(controller->clockEndTime(), QVariant(double(started + 1800000)));
    }
    EXPECT_FALSE(controller->showError()) << "nothing shown";
    EXPECT_TRUE(uncaught.empty());
}

// A missing record is a successful answer without a value, whereas a 404 is a rejected call; each
// has its own log line, and both differ from that of another failure.
INSTANTIATE_TEST_SUITE_P(
    Answers, StartInitialLookupTest,
    ::testing::Values(
        InitialCase{"found", nullptr, true, nullptr},
        InitialCase{"noRecord", nullptr, false,
                    "initial fetchRoomInfo: RTC room does not exist yet, waiting for the training to start."},
        InitialCase{"notFound", httpFailure(404), false, "initial fetchRoomInfo: RTC room not created yet (404)."},
        InitialCase{"serverError", httpFailure(500), false, "initial fetchRoomInfo: failed to load the RTC room."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartTest, ALateInitialLookupDoesNotReplaceTheSignedRoomInfo) {
    async::Completer<Room> initial;
    // Holds the view's first lookup open while the sequence fetches the room, signs it and changes
    // the step.
    api->initialRoom.queued.push_back(initial);
    api->rooms.otherwise = [this] { return answered<Room>(room("room-9", nowMs())); };
    open(params(TavrinUserType::teacher));
    markDidEnterRoom();
    advance(3s);
    ASSERT_EQ(step(), ClassroomStep::ongoing);
    // This late answer has no signature, so storing it would wipe the `userSig` that the sequence
    // has already put in the room info.
    initial.complete(room("room-9", nowMs()));
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(scope->classroom().state().roomInfo.has_value());
    EXPECT_EQ(scope->classroom().state().roomInfo->userSig, "sig-1");
}

TEST_F(StartTest, TheErrorFollowsTheWindowLanguageAndAServerTextStaysAsItCame) {
    open(params(TavrinUserType::student));
    markDidEnterRoom();
    markTrainingStarted();
    advance(3s);
    // Both marks allow the learner to start, but the default lookup finds no room, which gives the
    // "not started" message and not the general one.
    ASSERT_EQ(startError(), kNotStarted);
    int notices = 0;
    QObject::connect(controller.get(), &app::StartSequenceController::hintsChanged, [&] { ++notices; });
    locale.setLocaleSync(app::AppLocale::zhHans);
    window.scheduler.runUntilIdle();
    // At least one notice is needed for a bound view to read the text again; further notices do no
    // harm.
    EXPECT_GE(notices, 1);
    EXPECT_EQ(startError(), "课程尚未开始，请等待陪练端启动训练");

    // The controller holds a plain pointer to the scope, so it goes first. The window keeps its
    // Chinese locale for the second session.
    controller.reset();
    closeScope();
    // The script outlives the first view and its `initialLookupDone` stays true, so the second
    // view's first lookup is answered from `rooms` as well. alwaysFail() makes a new failed answer
    // for each call, so every lookup gets the 403.
    api->rooms.alwaysFail(httpFailure(403, envelope("Order locked")));
    open(params(TavrinUserType::teacher));
    markDidEnterRoom();
    advance(3s);
    // The envelope's `msg` is shown unchanged, in English under a Chinese locale, where a built-in
    // message would have been translated.
    EXPECT_EQ(startError(), "Order locked");
}

}  // namespace
