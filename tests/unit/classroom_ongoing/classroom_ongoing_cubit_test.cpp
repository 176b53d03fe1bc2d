// The toolbar holder of a running session on virtual time: each button's
// action runs once at a time and apart from the others, a failing action is
// logged and reaches the caller, and the controls hide themselves 10 s after
// they were last shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/recording_observer.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomOngoingCubit;
using app::ClassroomOngoingCubitState;
using app::LogLevel;
using testing::ElementsAre;
using testing::IsEmpty;

// An action that runs until the test lets it finish (or fail).
struct HeldAction {
    // Goes up when the action is called, not when it ends, so 1 while the gate is still open means
    // the action has begun.
    int runs = 0;
    // Each call of the action returns the future of this one gate, so the tests make a new
    // HeldAction for each press they hold.
    std::shared_ptr<async::Completer<void>> gate = std::make_shared<async::Completer<void>>();

    // The closure keeps a pointer to this object, so the HeldAction must stay alive and in place
    // until the last call of the action.
    ClassroomOngoingCubit::Action action() {
        return [this] {
            ++runs;
            return gate->future();
        };
    }
};

// An action with nothing to wait for: it is finished as soon as it has run, so a press using it
// can end within one start().
QCoro::Task<void> done() { co_return; }

// Records what the cubit emits against virtual time. The tests call the cubit, move the scheduler
// and then compare states, times, log records and observer changes, so no real waiting is
// involved.
class ClassroomOngoingCubitTest : public testing::Test {
protected:
    // The services hold plain pointers to the fixture's own members, which therefore have to
    // outlive the cubit. Listening starts after construction, and the starting state is not
    // replayed, so states holds later emissions only.
    ClassroomOngoingCubitTest() {
        app::ClassroomOngoingCubitServices s;
        s.context = &window.ctx;
        s.logger = &log.logger;
        s.observer = &observer;
        cubit = std::make_unique<ClassroomOngoingCubit>(s);
        // One state and one time are pushed per emission, which keeps the two vectors in step:
        // times[i] belongs to states[i].
        sub = cubit->listen([this](const ClassroomOngoingCubitState& st) {
            states.push_back(st);
            times.push_back(nowMs());
        });
    }
    // The listener goes first, then the cubit, then the context, all while the log and the
    // observer still exist. A test may already have cancelled and reset; resetting an empty
    // pointer does nothing.
    ~ClassroomOngoingCubitTest() override {
        sub.cancel();
        cubit.reset();
        window.ctx.close();
    }

    // Watches a task and drains the scheduler once. The outcome is shared, so a test can keep it
    // while its action is held, see done as false, and read the same object again after opening
    // the gate.
    std::shared_ptr<testsupport::Outcome<void>> start(QCoro::Task<void> task) {
        std::shared_ptr<testsupport::Outcome<void>> out;
        {
            // The window's context is current only while the task is put under watch; the scope
            // closes before the scheduler runs.
            async::Context::Scope scope(window.ctx);
            out = testsupport::watch(std::move(task));
        }
        window.scheduler.runUntilIdle();
        return out;
    }
    // Milliseconds since the fixture was built. The clock counts microseconds, so 17 s later it is
    // 17,000,000 further on and this gives 17000.
    std::int64_t nowMs() const { return window.scheduler.clock().nowMicros() / 1000 - startMs; }
    // Reduces the recorded states to one flag in emission order, so that a test can match the
    // whole history and an extra emission fails it.
    std::vector<bool> controlsVisibility() const {
        std::vector<bool> out;
        for (const auto& s : states) out.push_back(s.isControlsVisible);
        return out;
    }

    testsupport::VirtualWindow window;
    // Members are initialised in the order they are declared, so this has to stay below window,
    // whose clock it reads. The same holds for log.
    const std::int64_t startMs = window.scheduler.clock().nowMicros() / 1000;
    testsupport::CapturedLog log{window.scheduler.clock()};
    testsupport::RecordingObserver observer;
    std::unique_ptr<ClassroomOngoingCubit> cubit;
    async::Subscription sub;
    std::vector<ClassroomOngoingCubitState> states;
    std::vector<std::int64_t> times;
};

TEST_F(ClassroomOngoingCubitTest, StartsWithTheControlsAndTheCardsShownAndNothingToggling) {
    const ClassroomOngoingCubitState& s = cubit->state();
    EXPECT_TRUE(s.isControlsVisible);
    EXPECT_TRUE(s.isMobileScreenViewVisible);
    EXPECT_FALSE(s.isTogglingMicrophone);
    EXPECT_FALSE(s.isTogglingCamera);
    EXPECT_FALSE(s.isTogglingScreenShare);
}

// ---- Toggles ------------------------------------------------------------------

struct ToggleCase {
    const char* name;
    // Pointers to members let one test body drive each button. The call needs its outer
    // parentheses, as in (cubit.get()->*c.request)(action), because ->* binds less tightly than
    // the call.
    QCoro::Task<void> (ClassroomOngoingCubit::*request)(ClassroomOngoingCubit::Action);
    // Also serves as the row's identity: the inner loop below compares flags to leave out the
    // button under test.
    bool ClassroomOngoingCubitState::*flag;
    const char* start;
    const char* success;
    const char* failure;
};

// Both table-driven toggle tests walk these rows, so a button added here is checked for dropped
// presses, for independence from the others and for failures.
const ToggleCase kToggles[] = {
    {"microphone", &ClassroomOngoingCubit::requestToggleMicrophone, &ClassroomOngoingCubitState::isTogglingMicrophone,
     "Toggling the microphone.", "Toggled the microphone successfully.", "Failed to toggle the microphone."},
    {"camera", &ClassroomOngoingCubit::requestToggleCamera, &ClassroomOngoingCubitState::isTogglingCamera,
     "Toggling the camera.", "Toggled the camera successfully.", "Failed to toggle the camera."},
    {"screen share", &ClassroomOngoingCubit::requestToggleScreenShare,
     &ClassroomOngoingCubitState::isTogglingScreenShare, "Toggling screen sharing.",
     "Toggled screen sharing successfully.", "Failed to toggle screen sharing."},
};

// Holds one button's action open and meanwhile presses the same button and then the other two.
// With three rows this covers six ordered pairs of a busy and a free button.
TEST_F(ClassroomOngoingCubitTest, ASecondPressWhileTheActionRunsReturnsAtOnceAndTheOtherButtonsStillRun) {
    for (const ToggleCase& c : kToggles) {
        SCOPED_TRACE(c.name);
        // Starts each row with an empty log; otherwise front() below would still find the first
        // row's start line.
        log.records.clear();
        HeldAction first;
        auto pressed = start((cubit.get()->*c.request)(first.action()));
        EXPECT_FALSE(pressed->done);
        EXPECT_TRUE(cubit->state().*c.flag);
        EXPECT_EQ(first.runs, 1);

        HeldAction second;
        auto again = start((cubit.get()->*c.request)(second.action()));
        // The first gate is still closed here, so the second press was dropped rather than queued
        // behind the first.
        EXPECT_TRUE(again->done) << "returns at once";
        EXPECT_EQ(again->error, nullptr);
        EXPECT_EQ(second.runs, 0);
        EXPECT_TRUE(cubit->state().*c.flag) << "still running the first action";

        // The other buttons have their own flags: each runs to its end meanwhile.
        for (const ToggleCase& other : kToggles) {
            if (other.flag == c.flag) continue;
            int runs = 0;
            auto meanwhile = start((cubit.get()->*other.request)([&runs] {
                ++runs;
                return done();
            }));
            EXPECT_TRUE(meanwhile->done) << other.name;
            EXPECT_EQ(runs, 1) << other.name;
            EXPECT_FALSE(cubit->state().*other.flag) << other.name;
        }
        EXPECT_TRUE(cubit->state().*c.flag);

        first.gate->complete();
        // Drained before the outcome is read, so that a continuation waiting in the scheduler has
        // run.
        window.scheduler.runUntilIdle();
        ASSERT_TRUE(pressed->done);
        EXPECT_EQ(pressed->error, nullptr);
        EXPECT_FALSE(cubit->state().*c.flag);
        // The other buttons logged their own lines in between, which is why only the first and
        // last info lines are compared.
        EXPECT_EQ(log.messagesAt(LogLevel::info).front(), c.start);
        EXPECT_EQ(log.messagesAt(LogLevel::info).back(), c.success);

        // Once done, the button runs its next action.
        HeldAction third;
        auto later = start((cubit.get()->*c.request)(third.action()));
        EXPECT_EQ(third.runs, 1);
        // Ends the third action too, so the next row begins with no button busy.
        third.gate->complete();
        window.scheduler.runUntilIdle();
        EXPECT_TRUE(later->done);
    }
}

TEST_F(ClassroomOngoingCubitTest, AFailingActionClearsTheFlagIsLoggedWithItsStackAndReachesTheCaller) {
    for (const ToggleCase& c : kToggles) {
        SCOPED_TRACE(c.name);
        log.records.clear();
        HeldAction failing;
        auto pressed = start((cubit.get()->*c.request)(failing.action()));
        // Checked before the failure, so the false further down shows a flag that was cleared and
        // not one that was never set.
        EXPECT_TRUE(cubit->state().*c.flag);
        failing.gate->completeError(std::make_exception_ptr(std::runtime_error("device busy")));
        window.scheduler.runUntilIdle();

        ASSERT_TRUE(pressed->done);
        EXPECT_EQ(pressed->errorMessage(), "device busy") << "the action's own error reaches the caller";
        EXPECT_FALSE(cubit->state().*c.flag);
        ASSERT_FALSE(log.records.empty());
        // Refers into log.records, so it is good only until the records change. Being the last
        // record, it also shows that nothing was logged after the failure.
        const app::LogRecord& failure = log.records.back();
        EXPECT_EQ(failure.level, LogLevel::error);
        EXPECT_EQ(failure.title, "exception");
        EXPECT_EQ(failure.message, c.failure);
        EXPECT_EQ(failure.error, "device busy");
        EXPECT_FALSE(failure.stack.empty());
        EXPECT_FALSE(log.has(c.success));
    }

    // An action that cannot even start its work fails the same way.
    auto broken = start(cubit->requestToggleCamera({}));
    // The action passed is empty. The test asks for some error without fixing its kind, but the
    // flag and the log line must end as they do for a failed action.
    ASSERT_TRUE(broken->done);
    EXPECT_NE(broken->error, nullptr);
    EXPECT_FALSE(cubit->state().isTogglingCamera);
    EXPECT_EQ(log.records.back().message, "Failed to toggle the camera.");
}

TEST_F(ClassroomOngoingCubitTest, ATogglingFlagIsEmittedBeforeTheActionRunsAndClearedAfter) {
    std::vector<bool> seenByAction;
    // The action reads the cubit's state from inside its own run, which is how the order of
    // emission and action becomes visible. One recorded value also means one run.
    auto pressed = start(cubit->requestToggleScreenShare([&] {
        seenByAction.push_back(cubit->state().isTogglingScreenShare);
        return done();
    }));
    ASSERT_TRUE(pressed->done);
    EXPECT_THAT(seenByAction, ElementsAre(true));
    // Exactly two emissions: the flag raised, then the flag cleared.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].isTogglingScreenShare);
    EXPECT_FALSE(states[1].isTogglingScreenShare);
    EXPECT_TRUE(states[1].isControlsVisible) << "the other fields are kept";
}

// The holder is destroyed while its action is held, and only then is the gate opened. The task
// must still finish and log its success, so after the wait it may use the logger but not the
// cubit.
TEST_F(ClassroomOngoingCubitTest, AnActionThatOutlivesItsHolderEndsWithoutTouchingIt) {
    HeldAction held;
    auto pressed = start(cubit->requestToggleMicrophone(held.action()));
    sub.cancel();
    cubit.reset();
    held.gate->complete();
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(pressed->done);
    EXPECT_TRUE(log.has("Toggled the microphone successfully."));
}

// ---- Controls visibility ----------------------------------------------------

TEST_F(ClassroomOngoingCubitTest, ShowingAgainRestartsTheTenSecondHide) {
    cubit->toggleControlsVisible(true);  // at 0 s
    window.scheduler.advance(7s);
    cubit->toggleControlsVisible(true);  // at 7 s
    // Reaches 16.999 s, one millisecond short of 7 s + 10 s; the next step of 1 ms lands on the
    // hide at 17 s.
    window.scheduler.advance(9999ms);
    EXPECT_TRUE(cubit->state().isControlsVisible) << "not hidden at 10 s: the count restarted at 7 s";
    EXPECT_THAT(states, IsEmpty()) << "showing shown controls emits nothing";
    window.scheduler.advance(1ms);
    EXPECT_FALSE(cubit->state().isControlsVisible);
    EXPECT_THAT(times, ElementsAre(17000));
    // Two lines for the two calls, although neither emitted. The timed hide has already happened
    // by now and adds no line.
    EXPECT_EQ(log.messagesAt(LogLevel::info),
              std::vector<std::string>(2, "Changing the classroom controls visibility."));

    // Shown from hidden: emitted at once, hidden again 10 s later.
    cubit->toggleControlsVisible(true);
    window.scheduler.advance(10s);
    EXPECT_THAT(controlsVisibility(), ElementsAre(false, true, false));
    EXPECT_THAT(times, ElementsAre(17000, 17000, 27000));
}

TEST_F(ClassroomOngoingCubitTest, HidingCancelsThePendingHide) {
    cubit->toggleControlsVisible(true);
    window.scheduler.advance(7s);
    cubit->toggleControlsVisible(false);
    // Runs well past 10 s, when the cancelled hide was due, so a second emission would have shown
    // up.
    window.scheduler.advance(60s);
    EXPECT_THAT(controlsVisibility(), ElementsAre(false));
    EXPECT_THAT(times, ElementsAre(7000));
    EXPECT_EQ(window.scheduler.pendingCount(), 0u);
}

TEST_F(ClassroomOngoingCubitTest, DestroyAndCloseCancelThePendingHide) {
    // Both passes use the same cubit, so the order matters: after destroy() it must still take a
    // new show and start a new hide, while close() comes last.
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "close" : "destroy");
        cubit->toggleControlsVisible(true);
        // Cleared after the show, whose own info line would otherwise break the check for an empty
        // log.
        log.records.clear();
        if (closing)
            cubit->close();
        else
            cubit->destroy();
        EXPECT_EQ(window.scheduler.pendingCount(), 0u);
        // Twice the hide delay, so a hide that survived would have changed the state.
        window.scheduler.advance(20s);
        EXPECT_TRUE(cubit->state().isControlsVisible);
        if (closing)
            EXPECT_EQ(log.messagesAt(LogLevel::debug),
                      (std::vector<std::string>{"Disposing the classroom Tavrin SDK.",
                                                "Disposed the classroom Tavrin SDK successfully."}));
        else
            EXPECT_THAT(log.records, IsEmpty());
    }
    EXPECT_TRUE(cubit->isClosed());
}

TEST_F(ClassroomOngoingCubitTest, TheCardsOverlayEmitsOnlyAChange) {
    // Asking for the value already held neither emits nor logs, unlike the controls toggle, which
    // logs on each call.
    cubit->toggleMobileScreenViewVisible(true);
    EXPECT_THAT(states, IsEmpty());
    EXPECT_THAT(log.records, IsEmpty());
    cubit->toggleMobileScreenViewVisible(false);
    cubit->toggleMobileScreenViewVisible(false);
    cubit->toggleMobileScreenViewVisible(true);
    // Four calls give two emissions: the first true and the second false change nothing.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_FALSE(states[0].isMobileScreenViewVisible);
    EXPECT_TRUE(states[1].isMobileScreenViewVisible);
    EXPECT_EQ(log.messagesAt(LogLevel::info),
              std::vector<std::string>(2, "Changing the mobile screen view visibility."));
    EXPECT_EQ(observer.changes.back(),
              "ClassroomOngoingCubit: ClassroomOngoingCubitState(isControlsVisible: true, isMobileScreenViewVisible: "
              "false, isTogglingMicrophone: false, isTogglingCamera: false, isTogglingScreenShare: false) -> "
              "ClassroomOngoingCubitState(isControlsVisible: true, isMobileScreenViewVisible: true, "
              "isTogglingMicrophone: false, isTogglingCamera: false, isTogglingScreenShare: false)");
}

TEST(ClassroomOngoingCubitStateTest, CopyWithReplacesOnlyTheChangedFields) {
    const ClassroomOngoingCubitState base;
    // The function edits a copy: base is const and stays as it was. Each edited field moves away
    // from its default, so an edit that got lost would be noticed.
    const ClassroomOngoingCubitState next = state::copyWith(base, [](ClassroomOngoingCubitState& s) {
        s.isControlsVisible = false;
        s.isTogglingCamera = true;
    });
    EXPECT_FALSE(next.isControlsVisible);
    EXPECT_TRUE(next.isMobileScreenViewVisible);
    EXPECT_FALSE(next.isTogglingMicrophone);
    EXPECT_TRUE(next.isTogglingCamera);
    EXPECT_FALSE(next.isTogglingScreenShare);
}

}  // namespace
