// The recording player controller over a scripted player on virtual time:
// when a player counts as settled at a target, how a wait for it ends (the
// player arrives, fails, buffers, the time limit, the controller's close), that
// preparations of one player never overlap, and that close happens once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "async/async.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "testsupport/outcome.h"
#include "testsupport/scripted_video_player.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::NetworkVideoPlayerValue;
using app::RecordingPlayerSettleTimeout;
using app::RecordingPlayerStateError;
using app::RecordingVideoPlayerController;
using testsupport::ScriptedVideoPlayer;
using testsupport::SeekOutcome;

// Gives the value the cases start from: open, at position, in a 60 s media unless told otherwise.
// Buffering, completion and errors keep the defaults of NetworkVideoPlayerValue, so a case that
// needs one sets it on top.
NetworkVideoPlayerValue settledAt(std::chrono::milliseconds position, std::chrono::milliseconds duration = 60s) {
    NetworkVideoPlayerValue v;
    v.isInitialized = true;
    v.position = position;
    v.duration = duration;
    return v;
}

// Pins the tolerance to 600 ms on either side, both edges included: 13'000 - 12'400 = 600 passes,
// 13'001 - 12'400 = 601 does not. The state cases sit exactly on the target, so only the changed
// flag can make them fail.
TEST(RecordingPlayerPlayable, DistanceAndState) {
    struct Case {
        const char* name;
        NetworkVideoPlayerValue value;
        std::chrono::milliseconds target;
        bool playable;
    };
    // Takes the value by copy and returns the changed copy, so a case states just its difference
    // from settledAt.
    auto with = [](NetworkVideoPlayerValue v, auto change) {
        change(v);
        return v;
    };
    // The completed cases report position 0 and a 59'700 ms duration, which shows that the
    // distance is then taken from the duration: 60'300 - 59'700 = 600 passes and 60'301 gives 601.
    // Without completion the same value is 60'300 ms away and fails. Buffering still overrules
    // completion.
    const std::vector<Case> cases = {
        {"600 ms short of the target counts", settledAt(12'400ms), 13'000ms, true},
        {"601 ms short does not", settledAt(12'400ms), 13'001ms, false},
        {"600 ms past the target counts", settledAt(13'600ms), 13'000ms, true},
        {"700 ms short does not", settledAt(12'400ms), 13'100ms, false},
        {"not initialised", with(settledAt(13'000ms), [](auto& v) { v.isInitialized = false; }), 13'000ms, false},
        {"buffering at the target", with(settledAt(13'000ms), [](auto& v) { v.isBuffering = true; }), 13'000ms,
         false},
        {"an error at the target", with(settledAt(13'000ms), [](auto& v) { v.errorDescription = "broken"; }),
         13'000ms, false},
        // A completed media counts at its end, wherever it reports its position.
        {"completed, end 600 ms before the target",
         with(settledAt(0ms, 59'700ms), [](auto& v) { v.isCompleted = true; }), 60'300ms, true},
        {"completed, end 601 ms before the target",
         with(settledAt(0ms, 59'700ms), [](auto& v) { v.isCompleted = true; }), 60'301ms, false},
        {"the same end without completion", settledAt(0ms, 59'700ms), 60'300ms, false},
        {"completed but buffering",
         with(settledAt(0ms, 59'700ms), [](auto& v) { v.isCompleted = v.isBuffering = true; }), 60'000ms, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingVideoPlayerController::isPlayable(c.value, c.target), c.playable) << c.name;
    }
}

// Time moves only when a test drives the window's scheduler, so the eight second limit costs no
// real waiting and can be checked to the millisecond. The helpers return an outcome that the test
// inspects between those steps.
class RecordingPlayerControllerTest : public ::testing::Test {
protected:
    RecordingPlayerControllerTest() {
        player->setPosition(0ms);
        controller = std::make_unique<RecordingVideoPlayerController>(player, window.scheduler);
    }

    // Starts a wait for target inside the window, as the review does.
    std::shared_ptr<testsupport::Outcome<void>> waitFor(std::chrono::milliseconds target) {
        // The scope makes the window's context current just while the wait is started. It ends
        // with the helper, although the wait itself may still be pending.
        async::Context::Scope scope(window.ctx);
        return testsupport::watch(controller->waitUntilReadyForPlayback(target));
    }
    // A preparation seeks first and then waits for the player to settle, so it can end with the
    // seek's error as well as with those of a plain wait.
    std::shared_ptr<testsupport::Outcome<void>> prepareAt(std::chrono::milliseconds target) {
        async::Context::Scope scope(window.ctx);
        return testsupport::watch(controller->prepareForPlayback(target));
    }
    // Opens the player before a test acts on it. The call log therefore begins with "r1
    // initialize", and the controller's own listener on the player is in place.
    void initialize() {
        async::Context::Scope scope(window.ctx);
        auto done = testsupport::watch(controller->initialize());
        window.scheduler.runUntilIdle();
        ASSERT_TRUE(done->done && !done->error);
    }

    // Members are destroyed in reverse order, so the controller goes first, while the player and
    // the scheduler it was given still exist. Keep it declared last.
    testsupport::VirtualWindow window;
    std::shared_ptr<testsupport::PlayerCallLog> log = std::make_shared<testsupport::PlayerCallLog>();
    std::shared_ptr<ScriptedVideoPlayer> player = std::make_shared<ScriptedVideoPlayer>("r1", log);
    std::unique_ptr<RecordingVideoPlayerController> controller;
};

// Both waits start from 12'400 ms: 13'000 is 600 ms away and ends at once, 13'100 is 700 ms away
// and stays open.
TEST_F(RecordingPlayerControllerTest, APlayerNearTheTargetIsReadyAtOnceAndOneShortOfItWaitsForIt) {
    initialize();
    player->setPosition(12'400ms);

    auto near = waitFor(13'000ms);
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(near->done && !near->error);

    auto ahead = waitFor(13'100ms);
    // This stays 100 ms under the eight second limit, so the wait is still open and a later
    // success can't be mistaken for a timeout.
    window.scheduler.advance(7'900ms);
    EXPECT_FALSE(ahead->done);
    // Now 200 ms short of 13'100, inside the tolerance. The wait ends on the player's change, with
    // no more time passing.
    player->setPosition(12'900ms);  // the player moves on towards the target
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(ahead->done && !ahead->error);
    // The wait let go of its timer and of its listener on the player.
    EXPECT_EQ(window.scheduler.pendingCount(), 0u);
    // The remaining listener is the controller's own. It stays until the controller is closed or
    // destroyed, where the tests below expect 0.
    EXPECT_EQ(player->listenerCount(), 1u);
}

TEST_F(RecordingPlayerControllerTest, APlayerThatNeverArrivesFailsAfterEightSeconds) {
    struct Case {
        const char* name;
        std::chrono::milliseconds position;
        bool completed;
        std::chrono::milliseconds target;
    };
    const std::vector<Case> cases = {
        {"700 ms short of the target", 12'400ms, false, 13'100ms},
        {"a completed 59.7 s media asked for 61 s", 59'700ms, true, 61'000ms},
    };
    // Set before the player opens. The completed case then ends at 59'700 ms, which is 1'300 ms
    // short of the 61'000 asked for, so completion alone does not make a player ready.
    player->mediaDuration = 59'700ms;
    initialize();
    for (const auto& c : cases) {
        // Both fields are written for each case, so neither position nor completion carries over
        // from the one before.
        player->update([&](auto& v) {
            v.position = c.position;
            v.isCompleted = c.completed;
        });
        auto waiting = waitFor(c.target);
        // Two steps pin the limit from both sides: still waiting at 7'999 ms, failed at 8'000 ms.
        window.scheduler.advance(8s - 1ms);
        EXPECT_FALSE(waiting->done) << c.name;
        window.scheduler.advance(1ms);
        ASSERT_TRUE(waiting->done) << c.name;
        ASSERT_TRUE(waiting->errorAs<RecordingPlayerSettleTimeout>()) << c.name;
        EXPECT_EQ(waiting->errorMessage(), "Timed out waiting for video player to settle") << c.name;
        // Checked after each case because a timed out wait must drop its listener too; a leak
        // would show here as 2 and grow with the next case.
        EXPECT_EQ(player->listenerCount(), 1u) << c.name;
    }
}

TEST_F(RecordingPlayerControllerTest, ACompletedMediaIsReadyAtItsEnd) {
    player->mediaDuration = 59'700ms;
    initialize();
    player->update([](auto& v) {
        v.position = 59'700ms;
        v.isCompleted = true;
    });
    // The target lies 300 ms past the end of the media, a place the player can never reach. Being
    // completed within the tolerance of it is enough.
    auto atEnd = waitFor(60'000ms);
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(atEnd->done && !atEnd->error);
}

TEST_F(RecordingPlayerControllerTest, BufferingAtTheTargetIsNotReadyUntilItEnds) {
    initialize();
    player->update([](auto& v) {
        v.position = 13'000ms;
        v.isBuffering = true;
    });
    // The position already matches, so buffering is all that holds this wait back. Five seconds is
    // well inside the limit.
    auto waiting = waitFor(13'000ms);
    window.scheduler.advance(5s);
    EXPECT_FALSE(waiting->done);
    // The position does not change here: the end of buffering must by itself make the wait look at
    // the player again.
    player->setBuffering(false);
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(waiting->done && !waiting->error);
}

TEST_F(RecordingPlayerControllerTest, APlayerErrorEndsTheWaitWithItsDescription) {
    initialize();
    // Reported while waiting.
    auto waiting = waitFor(13'000ms);
    // Only one second has passed when the error comes, so the wait ends on the error and not on
    // its time limit.
    window.scheduler.advance(1s);
    player->setError("Could not read the media");
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(waiting->done);
    ASSERT_TRUE(waiting->errorAs<RecordingPlayerStateError>());
    EXPECT_EQ(waiting->errorMessage(), "Could not read the media");
    // Already there when the wait starts.
    auto late = waitFor(13'000ms);
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(late->done);
    // An error that is already present ends a new wait without any time passing, and the player's
    // text reaches the caller unchanged.
    EXPECT_EQ(late->errorMessage(), "Could not read the media");
    EXPECT_FALSE(controller->isReady());
}

TEST_F(RecordingPlayerControllerTest, ClosingEndsAWaitNormallyAndSilencesTheController) {
    initialize();
    int notified = 0;
    auto listening = controller->addListener([&] { ++notified; });
    player->setPosition(1s);
    // The controller passes the player's change on to its own listeners, once for one change.
    EXPECT_EQ(notified, 1);

    auto waiting = waitFor(13'000ms);
    window.scheduler.advance(1s);
    // Declared outside the block so that the outcome can be read after the context scope has
    // ended.
    std::shared_ptr<testsupport::Outcome<void>> closed;
    {
        async::Context::Scope scope(window.ctx);
        closed = testsupport::watch(controller->close());
    }
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(closed->done && !closed->error);
    EXPECT_TRUE(waiting->done && !waiting->error);
    // Nothing is heard or waited for afterwards, and no timer is left.
    EXPECT_EQ(window.scheduler.pendingCount(), 0u);
    player->setPosition(2s);
    // Still 1: neither the close itself nor the player's later change reached the listener.
    EXPECT_EQ(notified, 1);
    // The player is at 2 s and the target at 40 s, yet the wait ends without an error. A normal
    // end therefore does not prove arrival; after a close it only means there is nothing left to
    // wait for.
    auto afterClose = waitFor(40'000ms);
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(afterClose->done && !afterClose->error);
}

TEST_F(RecordingPlayerControllerTest, TwoClosesDisposeThePlayerOnce) {
    initialize();
    {
        async::Context::Scope scope(window.ctx);
        auto first = testsupport::watch(controller->close());
        // Called before the scheduler runs again. The second close must also finish without an
        // error, while the player sees a single dispose.
        auto second = testsupport::watch(controller->close());
        window.scheduler.runUntilIdle();
        EXPECT_TRUE(first->done && !first->error);
        EXPECT_TRUE(second->done && !second->error);
    }
    EXPECT_EQ(player->disposeCount(), 1);
    EXPECT_EQ(player->listenerCount(), 0u);
}

// Were the two to overlap, the second seek would move the player away from the target the first is
// still waiting for.
TEST_F(RecordingPlayerControllerTest, PreparationsOfOnePlayerTakeTurns) {
    initialize();
    player->seekOutcome = SeekOutcome::stall;
    auto first = prepareAt(13'000ms);
    auto second = prepareAt(20'000ms);
    window.scheduler.runUntilIdle();
    // The second seek waits for the first preparation, which lands but keeps buffering.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"r1 initialize", "r1 seekTo 13000"}));
    // Switched before time runs on, because the second seek starts as soon as the first
    // preparation ends. Left at stall, the second one would buffer until its own limit as well.
    player->seekOutcome = SeekOutcome::settle;
    window.scheduler.advance(8s);
    ASSERT_TRUE(first->done);
    // The first preparation fails, and its failure must neither reach the second nor block it.
    EXPECT_TRUE(first->errorAs<RecordingPlayerSettleTimeout>());
    window.scheduler.runUntilIdle();
    EXPECT_EQ(log->calls, (std::vector<std::string>{"r1 initialize", "r1 seekTo 13000", "r1 seekTo 20000"}));
    EXPECT_TRUE(second->done && !second->error);
    EXPECT_EQ(player->value().position, 20'000ms);
}

TEST_F(RecordingPlayerControllerTest, AFailedSeekEndsThePreparationAndFreesTheLock) {
    initialize();
    player->seekOutcome = SeekOutcome::fail;
    player->seekError = "seek refused";
    auto failing = prepareAt(13'000ms);
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(failing->done);
    EXPECT_EQ(failing->errorMessage(), "seek refused");

    // A preparation that kept its turn after a failed seek would leave this one waiting forever.
    player->seekOutcome = SeekOutcome::settle;
    auto next = prepareAt(14'000ms);
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(next->done && !next->error);
}

TEST_F(RecordingPlayerControllerTest, DestroyingTheControllerEndsItsWaitAndLeavesNoTimer) {
    initialize();
    auto waiting = waitFor(13'000ms);
    // Destroyed without a close while a wait is open. The outcome is held by the test, so it can
    // still be read, and it must show a normal end.
    controller.reset();
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(waiting->done && !waiting->error);
    EXPECT_EQ(window.scheduler.pendingCount(), 0u);
    EXPECT_EQ(player->listenerCount(), 0u);
    // This is the very position the wait was for, so a listener left behind would now run against
    // the destroyed controller.
    player->setPosition(13'000ms);  // nobody listens any more
}

}  // namespace
