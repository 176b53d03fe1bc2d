// The review's playback over scripted players whose positions run with the
// window's virtual time: play, pause, seek, jump, speed and mute, the clock
// that drives the playhead, the 250 ms ticker that keeps the players with it,
// the end of the timeline, and what a failure gives back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/scripted_recording_review.h"

namespace {

using namespace std::chrono_literals;
using app::RecordingCubit;
using app::RecordingStatus;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;
using testsupport::SeekOutcome;
using Calls = std::vector<std::string>;
using Operation = std::function<QCoro::Task<void>(RecordingCubit&)>;

// Fixture for one review over scripted players. A test calls load, starts operations, moves
// virtual time by hand and then compares the recorded player calls, which are shared by all
// players and so also show the order between them. Nothing moves unless the test advances the
// time.
class RecordingPlaybackTest : public testing::Test {
protected:
    // Loaded and ready over the media, paused at 0, the load's calls forgotten.
    void load(const std::vector<testsupport::RecordingMedia>& media) {
        // A fatal assertion in this helper leaves load alone and not the test that called it.
        ASSERT_TRUE(review.listening);
        // Set before the players exist, so that their positions run with the window's time from
        // the moment they play.
        review.runningPlayers = true;
        review.serve(media);
        review.make(w);
        ASSERT_TRUE(w.initialize());
        ASSERT_EQ(w.state().status, RecordingStatus::ready);
        review.calls->calls.clear();
    }
    // Starts an operation and runs whatever can run without time passing. The outcome may still be
    // open on return, as for a seek waiting on a stalled player, and the test can check it later.
    // The scope makes the window's context current while the operation starts.
    std::shared_ptr<testsupport::Outcome<void>> start(const Operation& op) {
        async::Context::Scope scope(w.ctx());
        auto outcome = testsupport::watch(op(*w.cubit));
        w.time().runUntilIdle();
        return outcome;
    }
    // Runs an operation that needs no time to its successful end.
    void perform(const Operation& op) {
        // An operation that has to wait for time fails here at the check for done; use start for
        // those.
        auto outcome = start(op);
        ASSERT_TRUE(outcome->done);
        ASSERT_EQ(outcome->error, nullptr) << outcome->errorMessage();
    }
    // Holds the review's lock for the test, as a long operation would.
    async::AsyncMutex::Guard holdLock() {
        // Call this while the lock is free. The coroutine writes through a reference to this local
        // guard, so it has to finish before the function returns. The lock is held until the
        // returned guard is unlocked or destroyed.
        async::AsyncMutex::Guard guard;
        async::Context::Scope scope(w.ctx());
        testsupport::watch([](RecordingCubit& c, async::AsyncMutex::Guard& out) -> QCoro::Task<void> {
            out = co_await c.playbackLock().lock();
        }(*w.cubit, guard));
        EXPECT_TRUE(w.cubit->playbackLock().isLocked());
        return guard;
    }
    // Empties the record as it reads it, so the next expectation sees just the calls made since.
    // callsOf, in contrast, leaves the record as it is.
    Calls takeCalls() { return std::exchange(review.calls->calls, {}); }
    testsupport::ScriptedVideoPlayer& player(const std::string& name) { return review.player(name); }
    std::vector<std::string> debugLines() const { return w.log->messagesAt(app::LogLevel::debug); }

    testsupport::ScriptedRecordingReview review;
    // Declared after the review and therefore destroyed before it, so the window goes before the
    // players' scripts and call record.
    testsupport::RecordingCubitWindow w;
};

const Operation play = [](RecordingCubit& c) { return c.play(); };
const Operation pause = [](RecordingCubit& c) { return c.pause(); };
// Captures the position by value, so the returned operation can be run after this function has
// ended.
Operation seek(app::RecordingPosition p) {
    return [p](RecordingCubit& c) { return c.seek(p); };
}

// ---- Clock and ticker -----------------------------------------------------------

TEST_F(RecordingPlaybackTest, ATickLeavesADriftOfOnePointOneSecondsAndResynchronisesAllFromOnePointTwo) {
    // Both clips cover the whole timeline, so both players are active at each tick.
    load({{"r1", "learner"}, {"r2", "coach"}});
    perform(play);
    EXPECT_EQ(review.callsOf("r1"), (Calls{"r1 seekTo 0", "r1 play"}));
    EXPECT_EQ(review.callsOf("r2"), (Calls{"r2 seekTo 0", "r2 play"}));
    EXPECT_TRUE(w.cubit->isTicking());
    takeCalls();

    w.time().advance(250ms);
    // At the 500 ms tick r2 has run on to 1600 ms, 1100 ms ahead of the playhead, and is left
    // alone.
    player("r2").setPosition(250ms + 1100ms);
    w.time().advance(250ms);
    EXPECT_THAT(takeCalls(), IsEmpty());
    EXPECT_EQ(w.state().currentPosition, 500ms);

    // At the 750 ms tick r2 stands at 1950 ms, 1200 ms ahead, which is enough to trigger the
    // correction.
    player("r2").setPosition(500ms + 1200ms);
    // With this outcome the seek is accepted but the player keeps buffering until the test clears
    // it, which holds the tick open.
    player("r2").seekOutcome = SeekOutcome::stall;
    w.time().advance(250ms);
    // Every active player pauses while the drifted one seeks and settles.
    EXPECT_EQ(review.callsOf("r1"), (Calls{"r1 pause"}));
    EXPECT_EQ(review.callsOf("r2"), (Calls{"r2 pause", "r2 seekTo 750"}));
    // The ticks that fall due meanwhile are dropped, not queued.
    w.time().advance(1s);
    // Four more ticks fall due in this second, yet the count stays at the three calls already
    // made: two pauses and one seek.
    EXPECT_EQ(review.calls->calls.size(), 3u);

    player("r2").setBuffering(false);
    w.time().runUntilIdle();
    EXPECT_EQ(review.callsOf("r1"), (Calls{"r1 pause", "r1 play"}));
    EXPECT_EQ(review.callsOf("r2"), (Calls{"r2 pause", "r2 seekTo 750", "r2 play"}));
    // The tick publishes the position it was started for, not the time at which the players
    // settled.
    EXPECT_EQ(w.state().currentPosition, 750ms);
    EXPECT_TRUE(w.state().isPlaying);
}

TEST_F(RecordingPlaybackTest, AClipThatBecomesActiveWhilePlayingStartsAtItsBeginningWithTheOthers) {
    load({{"r1", "learner", 0, 60}, {"r2", "coach", 10, 40}});
    // r2 runs from 10 s to 40 s, so it is not active at 9 s and gets no call from either the seek
    // or the play.
    perform(seek(9s));
    perform(play);
    // The seek places r1, and play places it once more before starting it, hence the same call
    // twice.
    EXPECT_EQ(takeCalls(), (Calls{"r1 seekTo 9000", "r1 seekTo 9000", "r1 play"}));

    w.time().advance(750ms);
    EXPECT_THAT(takeCalls(), IsEmpty());
    w.time().advance(250ms);
    // r1 was running and is paused while the new clip is prepared; r2 was not playing, so it needs
    // no pause. Its target is 10 s - 10 s = 0 in its own media.
    EXPECT_EQ(takeCalls(), (Calls{"r1 pause", "r2 seekTo 0", "r2 play", "r1 play"}));
    EXPECT_EQ(w.state().currentPosition, 10s);
    EXPECT_EQ(w.cubit->activeResourceIds(), (std::set<std::string>{"r1", "r2"}));
}

TEST_F(RecordingPlaybackTest, TheEndPausesAtTheDurationAndTheNextPlayStartsFromZero) {
    // The media is twice as long as the clip, so the player does not run out at 60 s and the stop
    // has to come from the review. The script is registered before load because load creates the
    // player.
    review.scripts["r1"] = [](testsupport::ScriptedVideoPlayer& p) { p.mediaDuration = 120s; };
    load({{"r1", "learner"}});
    perform(seek(59'500ms));
    perform(play);
    takeCalls();
    const std::size_t emitted = w.states.size();

    w.time().advance(500ms);
    EXPECT_EQ(takeCalls(), (Calls{"r1 pause"}));
    // Two ticks fit into the 500 ms. The first publishes 59.75 s; the second publishes the end
    // position and the stop together, as one state.
    ASSERT_EQ(w.states.size(), emitted + 2);
    EXPECT_EQ(w.states[emitted].currentPosition, 59'750ms);
    EXPECT_EQ(w.state().currentPosition, 60s);
    EXPECT_FALSE(w.state().isPlaying);
    EXPECT_FALSE(w.cubit->isTicking());
    w.time().advance(1s);
    // The clock itself has stopped, not just the ticker: a further second adds nothing.
    EXPECT_EQ(w.cubit->positionFromClock(), 60s);

    // Play at the duration has nothing left to play, so it starts over from 0 instead of ending at
    // once.
    perform(play);
    EXPECT_EQ(takeCalls(), (Calls{"r1 seekTo 0", "r1 play"}));
    EXPECT_EQ(w.state().currentPosition, 0s);
    EXPECT_TRUE(w.state().isPlaying);
}

TEST_F(RecordingPlaybackTest, ASpeedChangeWhilePlayingContinuesFromThePlayheadAtTheNewRate) {
    load({{"r1", "learner"}});
    perform(play);
    w.time().advance(10s);
    EXPECT_EQ(w.state().currentPosition, 10s);
    takeCalls();

    perform([](RecordingCubit& c) { return c.setPlaybackRate(2.0); });
    // The change needs no pause and no seek; the player keeps its place and just runs faster.
    EXPECT_EQ(takeCalls(), (Calls{"r1 setPlaybackSpeed 2"}));
    EXPECT_EQ(w.state().playbackRate, 2.0);
    EXPECT_EQ(w.state().currentPosition, 10s);

    w.time().advance(1s);
    // One second at rate 2 moves the playhead by two: 10 s + 2 s. The first ten seconds keep their
    // old rate, because the clock continues from the playhead.
    EXPECT_EQ(w.state().currentPosition, 12s);
    EXPECT_EQ(w.cubit->positionFromClock(), 12s);
    // The player runs at the same speed: nothing to correct.
    EXPECT_THAT(takeCalls(), IsEmpty());
}

TEST_F(RecordingPlaybackTest, PauseDuringATicksSynchronisationWaitsForItThenStopsAtTheClock) {
    load({{"r1", "learner"}, {"r2", "coach"}});
    perform(play);
    w.time().advance(250ms);
    // By the 500 ms tick r2 reaches 1700 ms, 1200 ms ahead, so that tick starts a correction and
    // holds the lock while r2 buffers.
    player("r2").setPosition(250ms + 1200ms);
    player("r2").seekOutcome = SeekOutcome::stall;
    w.time().advance(250ms);  // the tick at 500 ms waits for r2
    takeCalls();

    auto paused = start(pause);
    w.time().advance(1s);
    // The pause needs the same lock, so it waits behind the tick without touching a player.
    EXPECT_FALSE(paused->done);
    EXPECT_THAT(takeCalls(), IsEmpty());

    player("r2").setBuffering(false);
    w.time().runUntilIdle();
    ASSERT_TRUE(paused->done);
    EXPECT_EQ(paused->error, nullptr) << paused->errorMessage();
    // The tick starts its players, then the pause stops them at the clock.
    EXPECT_EQ(review.callsOf("r1"), (Calls{"r1 play", "r1 pause"}));
    EXPECT_EQ(review.callsOf("r2"), (Calls{"r2 play", "r2 pause"}));
    // The clock ran on during the wait: 500 ms at the tick plus the one second spent buffering.
    // The pause takes that value and not the tick's older one.
    EXPECT_EQ(w.state().currentPosition, 1500ms);
    EXPECT_FALSE(w.state().isPlaying);
    EXPECT_FALSE(w.cubit->isTicking());
}

TEST_F(RecordingPlaybackTest, ATickThatFindsTheLockHeldCallsNoPlayerAndTicksNeverQueue) {
    load({{"r1", "learner"}});
    perform(play);
    takeCalls();
    // Stands in for a long operation; ticks that come due now must give up instead of waiting for
    // the lock.
    auto guard = holdLock();
    player("r1").setPosition(30s);  // drifted: any tick that ran would re-seek
    w.time().advance(2s);
    EXPECT_THAT(takeCalls(), IsEmpty());
    // Skipped ticks publish nothing either, so the shown position lags behind the clock, which has
    // reached 2 s.
    EXPECT_EQ(w.state().currentPosition, 0s);

    guard.unlock();
    w.time().advance(250ms);
    // One correction follows, not one for each tick missed in the two seconds. It aims at the
    // clock's present value, 2000 ms + 250 ms.
    EXPECT_EQ(takeCalls(), (Calls{"r1 pause", "r1 seekTo 2250", "r1 play"}));
    EXPECT_EQ(w.state().currentPosition, 2250ms);
}

// ---- Operations -----------------------------------------------------------------

TEST_F(RecordingPlaybackTest, JumpBySeeksWithinTheTimeline) {
    struct Case {
        const char* name;
        app::RecordingPosition from;
        std::chrono::milliseconds by;
        app::RecordingPosition to;
    };
    // The results are kept within 0 and the 60 s duration: 58 + 5 = 63 becomes 60, and 3 - 5 = -2
    // becomes 0.
    const Case cases[] = {
        {"+5 s at 2 s before the end", 58s, 5s, 60s},
        {"-5 s at 3 s", 3s, -5s, 0s},
        {"+5 s inside", 20s, 5s, 25s},
    };
    load({{"r1", "learner"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row sets its own starting point first, so the rows can share one loaded review.
        perform(seek(c.from));
        perform([by = c.by](RecordingCubit& cubit) { return cubit.jumpBy(by); });
        EXPECT_EQ(w.state().currentPosition, c.to);
        EXPECT_FALSE(w.state().isPlaying);
    }
}

// Six operations are started while the lock is held and then run in the order in which they were
// started.
TEST_F(RecordingPlaybackTest, TheConditionsAreReadAtTheCallAndAgainUnderTheLock) {
    load({{"r1", "learner"}});
    perform(seek(10s));
    perform(play);
    takeCalls();

    auto guard = holdLock();
    // Each reads the state now, before the earlier ones changed it.
    auto firstPause = start(pause);
    auto secondPause = start(pause);
    auto firstJump = start([](RecordingCubit& c) { return c.jumpBy(5s); });
    // Both jumps work out their target at the call, from 10 s, so both aim at 15 s; worked out
    // under the lock, the second would have gone to 20 s.
    auto secondJump = start([](RecordingCubit& c) { return c.jumpBy(5s); });
    auto firstMute = start([](RecordingCubit& c) { return c.toggleMuted(); });
    // Both presses read "not muted" and ask for muted. The second finds the volume already at 0
    // and makes no call, so the review ends muted instead of switching back.
    auto secondMute = start([](RecordingCubit& c) { return c.toggleMuted(); });
    guard.unlock();
    w.time().runUntilIdle();
    for (const auto& o : {firstPause, secondPause, firstJump, secondJump, firstMute, secondMute}) {
        ASSERT_TRUE(o->done);
        EXPECT_EQ(o->error, nullptr) << o->errorMessage();
    }
    // The second pause finds the review paused and does nothing; both jumps
    // land at 15 s; both presses ask for muted.
    EXPECT_EQ(takeCalls(), (Calls{"r1 pause", "r1 seekTo 15000", "r1 seekTo 15000", "r1 setVolume 0"}));
    EXPECT_EQ(w.state().currentPosition, 15s);
    EXPECT_FALSE(w.state().isPlaying);
    EXPECT_TRUE(w.state().isMuted);
}

// Covers two different situations: before initialize there is no timeline and the operations emit
// no state; after an empty load there is one.
TEST_F(RecordingPlaybackTest, PlayAndSeekWithoutATimelineDoNothing) {
    review.serve({});
    review.make(w);
    perform(play);
    perform(seek(5s));
    perform(pause);
    EXPECT_THAT(w.states, IsEmpty());
    ASSERT_TRUE(w.initialize());
    // With no media the load still succeeds and ends in the empty status, which has an axis to
    // seek along but nothing to start.
    ASSERT_EQ(w.state().status, RecordingStatus::empty);
    // An empty review has a timeline: seek moves it, play does not start.
    perform(seek(5s));
    perform(play);
    EXPECT_EQ(w.state().currentPosition, 5s);
    EXPECT_FALSE(w.state().isPlaying);
    EXPECT_FALSE(w.cubit->isTicking());
}

TEST_F(RecordingPlaybackTest, MuteAndUnmuteKeepTheScreenSharesSoundSilentBesideTheCameraSound) {
    load({{"r1", "learner"}, {"r2", "learner", 0, 60, std::nullopt, "aux"}});
    // r2 is the same user's screen share, so it is silenced at load beside the camera's sound.
    EXPECT_EQ(player("r2").value().volume, 0.0);

    perform([](RecordingCubit& c) { return c.setMuted(true); });
    // r2 is already at volume 0, so muting sends it nothing.
    EXPECT_EQ(takeCalls(), (Calls{"r1 setVolume 0"}));
    EXPECT_TRUE(w.state().isMuted);
    perform([](RecordingCubit& c) { return c.toggleMuted(); });
    EXPECT_EQ(takeCalls(), (Calls{"r1 setVolume 1"}));
    EXPECT_FALSE(w.state().isMuted);
    EXPECT_EQ(player("r1").value().volume, 1.0);
    // Unmuting restores each player to its own proper volume, not simply to 1: the share stays
    // silent because r1 still carries the sound.
    EXPECT_EQ(player("r2").value().volume, 0.0);
}

// Each row gives the operation, the refusal to arm, the expected calls and the start of the log
// line. r3 comes last, so r1 and r2 have already accepted the new value when it refuses; they are
// set back as r2, then r1, and r3 gets no second call.
TEST_F(RecordingPlaybackTest, ASpeedOrVolumeThatAPlayerRefusesIsTakenBackInReverseOrder) {
    struct Case {
        const char* name;
        Operation op;
        std::function<void(testsupport::ScriptedVideoPlayer&)> refuse;
        Calls calls;
        std::string line;
    };
    const Case cases[] = {
        {"speed", [](RecordingCubit& c) { return c.setPlaybackRate(2.0); },
         [](auto& p) { p.speedError = "no speed"; },
         {"r1 setPlaybackSpeed 2", "r2 setPlaybackSpeed 2", "r3 setPlaybackSpeed 2", "r2 setPlaybackSpeed 1",
          "r1 setPlaybackSpeed 1"},
         "Failed to apply playback rate to all recording entries: "},
        {"volume", [](RecordingCubit& c) { return c.setMuted(true); },
         [](auto& p) { p.volumeError = "no volume"; },
         {"r1 setVolume 0", "r2 setVolume 0", "r3 setVolume 0", "r2 setVolume 1", "r1 setVolume 1"},
         "Failed to apply recording volume to all entries: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own review and window in place of the fixture's, so one row's refusal
        // and log lines cannot reach the next.
        testsupport::ScriptedRecordingReview other;
        testsupport::RecordingCubitWindow window;
        other.runningPlayers = true;
        other.serve({{"r1", "learner"}, {"r2", "coach"}, {"r3", "guardian"}});
        other.make(window);
        ASSERT_TRUE(window.initialize());
        other.calls->calls.clear();
        // Armed after initialize, so the load itself goes through and just the tested operation
        // meets the refusal.
        c.refuse(other.player("r3"));
        const std::size_t emitted = window.states.size();

        std::shared_ptr<testsupport::Outcome<void>> outcome;
        {
            async::Context::Scope scope(window.ctx());
            outcome = testsupport::watch(c.op(*window.cubit));
        }
        window.time().runUntilIdle();
        ASSERT_TRUE(outcome->done);
        EXPECT_NE(outcome->error, nullptr);
        EXPECT_EQ(other.calls->calls, c.calls);
        // The state changes after the last player has accepted, so a refusal emits nothing and the
        // old rate and mute remain.
        EXPECT_EQ(window.states.size(), emitted);
        EXPECT_EQ(window.state().playbackRate, 1.0);
        EXPECT_FALSE(window.state().isMuted);
        const auto lines = window.log->messagesAt(app::LogLevel::debug);
        ASSERT_FALSE(lines.empty());
        // Just the beginning is compared, because the error's own text follows it.
        EXPECT_THAT(lines.back(), StartsWith(c.line));
    }
}

// ---- Failures ---------------------------------------------------------------------

TEST_F(RecordingPlaybackTest, ASeekThatDoesNotSettleWithinEightSecondsGivesEveryPlayerBackAndKeepsThePosition) {
    load({{"r1", "learner"}, {"r2", "coach"}});
    perform(play);
    w.time().advance(2s);
    takeCalls();
    player("r2").seekOutcome = SeekOutcome::stall;

    auto seeking = start(seek(30s));
    // The stalled seek to 30 s has been issued by now, so this affects just the later seek back.
    player("r2").seekOutcome = SeekOutcome::settle;  // the way back lands
    w.time().advance(7'999ms);
    EXPECT_FALSE(seeking->done);
    // Completes the eight seconds exactly; 1 ms earlier the seek was still waiting.
    w.time().advance(1ms);
    ASSERT_TRUE(seeking->done);
    EXPECT_EQ(seeking->errorMessage(), "Timed out waiting for video player to settle");

    for (const std::string name : {"r1", "r2"}) {
        SCOPED_TRACE(name);
        // Both players are paused before the seek. After the timeout each gets its speed, volume
        // and position back, and play comes last so that it does not run from the wrong place. r1
        // is restored as well, although it had settled.
        EXPECT_EQ(review.callsOf(name), (Calls{name + " pause", name + " seekTo 30000", name + " setPlaybackSpeed 1",
                                               name + " setVolume 1", name + " seekTo 2000", name + " play"}));
        // No time has passed since the way back landed, so the position is exactly where the seek
        // interrupted playback.
        EXPECT_EQ(player(name).value().position, 2s);
        EXPECT_TRUE(player(name).value().isPlaying);
    }
    EXPECT_EQ(w.state().currentPosition, 2s);
    EXPECT_TRUE(w.state().isPlaying);
}

TEST_F(RecordingPlaybackTest, AFailedTickIsReportedAndLeavesTheReviewPausedWithItsPlayers) {
    load({{"r1", "learner"}, {"r2", "coach"}});
    perform(play);
    w.time().advance(1s);
    takeCalls();
    // At the next tick r2 stands at 5250 ms against a playhead of 1250 ms, far enough off to be
    // sought, and that seek fails.
    player("r2").setPosition(5s);
    player("r2").seekOutcome = SeekOutcome::fail;

    w.time().advance(250ms);
    EXPECT_FALSE(w.state().isPlaying);
    // The failed tick does not publish its 1250 ms; the last good position stays.
    EXPECT_EQ(w.state().currentPosition, 1s);
    EXPECT_FALSE(w.cubit->isTicking());
    // Rolled back to where they played, then paused with the state.
    EXPECT_EQ(review.callsOf("r1"), (Calls{"r1 pause", "r1 setPlaybackSpeed 1", "r1 setVolume 1", "r1 seekTo 1250",
                                           "r1 play", "r1 pause"}));
    // The way back starts the players again because they had been playing. The final pause is what
    // brings them in line with the paused state.
    EXPECT_FALSE(player("r1").value().isPlaying);
    EXPECT_FALSE(player("r2").value().isPlaying);

    const auto errors = w.log->messagesAt(app::LogLevel::error);
    // A tick has no caller to hand its error to, so it goes to the log, once.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Failed to advance the recording playback.");
    EXPECT_THAT(w.log->records.back().error, HasSubstr("seek failed"));

    takeCalls();
    w.time().advance(2s);
    EXPECT_THAT(takeCalls(), IsEmpty());
    // Eight tick intervals go by without a call or a second report, and the clock stays at the
    // position kept in the state.
    EXPECT_EQ(w.cubit->positionFromClock(), 1s);
}

TEST_F(RecordingPlaybackTest, AReviewLeftDuringASeeksWaitClosesEveryPlayerAndTouchesNoneAfterwards) {
    load({{"r1", "learner"}, {"r2", "coach"}});
    perform(play);
    w.time().advance(1s);
    // Holds the seek open, so that closing has to deal with an operation that is still waiting for
    // a player.
    player("r2").seekOutcome = SeekOutcome::stall;
    auto seeking = start(seek(30s));
    w.time().advance(3s);
    ASSERT_FALSE(seeking->done);
    takeCalls();

    auto closing = start([](RecordingCubit& c) { return c.closeAsync(); });
    // Three seconds have passed already, so these nine carry the seek beyond its eight-second
    // limit. The usual way back would fall into this span and must not happen on a closing review.
    w.time().advance(9s);
    ASSERT_TRUE(closing->done);
    // The waiting seek has to finish too, so that no operation is left behind after the close.
    ASSERT_TRUE(seeking->done);
    EXPECT_TRUE(review.allDisposed());
    // Nothing reaches a player after it went.
    EXPECT_EQ(takeCalls(), (Calls{"r1 dispose", "r2 dispose"}));
    EXPECT_FALSE(w.cubit->isTicking());
}

}  // namespace
