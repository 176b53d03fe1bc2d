// The media room holder's external audio: the mode followed from the flags,
// the loop-back volume for the mode, the loop-back capture started and stopped
// with the screen share, the watchdog of a named capture device with its
// recovery and restart limit, the serial mode syncs and the audio player.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "external_audio_fixture.h"

namespace externalaudio {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using UserType = app::TavrinUserType;

// The text is compared with what the watchdog logs, so it must match character for character. Its
// count of 100 restarts is the same number as the loop in
// ErrorRestartsStopAtTheLimitUntilAZeroCode; a new limit has to be changed in both places.
const std::string kLimitLine =
    "systemAudioLoopbackWatchdog: 系统声音采集连续 100 次重启仍失败，已停止错误触发的自动重启，"
    "等待采集目标进程变化或下次投屏";

// Builds the warning logged before a restart. force=false belongs to a restart for a changed
// device name, force=true to one caused by an engine error, where both names may be equal:
// restartLine("App Audio", "App Audio", true) ends in "previous=App Audio, next=App Audio,
// force=true".
std::string restartLine(const std::string& previous, const std::string& next, bool force) {
    return "systemAudioLoopbackWatchdog: restarting system audio loopback, previous=" + previous + ", next=" + next +
           ", force=" + (force ? "true" : "false");
}

// Both conditions are needed for bgm: a teacher and a true flag. The other two rows each miss one
// of them and stay in systemAudioLoopback, the mode a new holder starts in.
TEST_F(ExternalAudioTest, TheModeFollowsTheRoleAndTheNativeAudioFlag) {
    struct Case {
        const char* name;
        UserType userType;
        Json flag;
        TrtcEngineExternalAudioMode mode;
        const char* volume;  // the loop-back volume the end of initialize sets
    };
    const Case cases[] = {
        {"coach with native audio", UserType::teacher, Json{{"macos", true}}, TrtcEngineExternalAudioMode::bgm, "0"},
        {"coach without it", UserType::teacher, Json{{"macos", false}},
         TrtcEngineExternalAudioMode::systemAudioLoopback, "100"},
        {"learner with native audio", UserType::student, Json{{"macos", true}},
         TrtcEngineExternalAudioMode::systemAudioLoopback, "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dropHolder();
        // The flag is served before the holder is made and initialized, so the new holder reads
        // this row's answer and not the one of the row before.
        serveNativeAudio(c.flag);
        makeHolder(c.userType);
        initialized();
        const std::string mode(app::name(c.mode));
        EXPECT_EQ(st().externalAudioMode, c.mode);
        EXPECT_EQ(engineMode(), c.mode);
        // ElementsAre also rules out a start or stop: with nobody sharing, initialize sets the
        // volume and leaves the capture alone.
        EXPECT_THAT(loopbackCalls(), ElementsAre(std::string("volume ") + c.volume));
        EXPECT_TRUE(log.has(std::string("systemAudioLoopbackVolume: set to ") + c.volume +
                            ", externalAudioMode=" + mode));
        if (c.mode == TrtcEngineExternalAudioMode::bgm) {
            EXPECT_TRUE(log.has("ClassroomTrtcCubit: externalAudioMode updated to bgm"));
            EXPECT_TRUE(log.has("TrtcEngineNative.setExternalAudioMode: externalAudioMode=bgm"))
                << "the engine is told the mode";
            // The move to bgm is the one change from the starting mode, so it emits exactly one
            // state. ASSERT stops here on an empty list, because the next line reads states[0].
            ASSERT_EQ(states.size(), 1u);
            EXPECT_EQ(states[0].externalAudioMode, TrtcEngineExternalAudioMode::bgm);
        } else {
            EXPECT_THAT(warnings(),
                        Contains("ClassroomTrtcCubit: externalAudioMode already systemAudioLoopback, skipping"));
            EXPECT_THAT(states, IsEmpty());
        }

        // The same answer again changes nothing.
        states.clear();
        // The states, engine calls and log lines of initialize are dropped together, so what
        // follows shows the effect of the second answer alone.
        trtc::test::clearCallLog();
        log.records.clear();
        refreshFlags(c.flag);
        EXPECT_THAT(warnings(), ElementsAre("ClassroomTrtcCubit: externalAudioMode already " + mode + ", skipping"));
        EXPECT_THAT(states, IsEmpty());
        EXPECT_THAT(loopbackCalls(), IsEmpty());
        EXPECT_EQ(engineMode(), c.mode);
    }
}

TEST_F(ExternalAudioTest, ShareCapturesTheWholeSystemAudioUntilItStops) {
    // An empty flag object names no platform; the student stays in the loop-back mode, which is
    // what lets the share start a capture.
    inRoom(UserType::student, Json::object());
    trtc::test::clearCallLog();
    log.records.clear();

    shareStarted();
    // The capture starts after the share's state changed: it stays on.
    EXPECT_THAT(loopbackCalls(), ElementsAre("volume 100", "start null"));
    EXPECT_TRUE(trtc::test::systemAudioLoopbackRunning());
    EXPECT_TRUE(st().localUser.screenShareEnabled);
    EXPECT_TRUE(log.has("startSystemAudioLoopback: started, deviceName=null"));
    EXPECT_TRUE(log.has("systemAudioLoopbackWatchdog: skipped, capturing the whole system audio"));
    // Twenty seconds would hold four watchdog ticks of 5 s. Not one lookup in that time means that
    // no tick was scheduled.
    window.scheduler.advance(20s);
    EXPECT_EQ(lookup->calls, 0) << "no watchdog runs for the whole system audio";

    trtc::test::clearCallLog();
    shareStopped();
    EXPECT_FALSE(trtc::test::systemAudioLoopbackRunning());
    const auto calls = loopbackCalls();
    // Two entries are the least that makes calls[0] and calls.back() different calls. Between them
    // the test leaves room for further calls, as long as the capture is not started again.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "stop");
    EXPECT_EQ(calls.back(), "volume 100");
    EXPECT_THAT(calls, Not(Contains("start null")));
    EXPECT_TRUE(log.has("stopSystemAudioLoopback: stopped"));
    EXPECT_THAT(uncaught, IsEmpty());
}

// Walks one holder through three switches: to bgm with nobody sharing, back to the loop-back
// during a share, and to bgm during that share. The order matters, since a flag that names the
// mode already in force is skipped.
TEST_F(ExternalAudioTest, SwitchingModesSilencesOrRestartsTheCapture) {
    // Nobody shares: bgm only silences the loop-back.
    inRoom(UserType::teacher, Json{{"macos", false}});
    trtc::test::clearCallLog();
    refreshFlags(Json{{"macos", true}});
    EXPECT_THAT(loopbackCalls(), ElementsAre("volume 0"));
    EXPECT_EQ(st().externalAudioMode, TrtcEngineExternalAudioMode::bgm);

    // Sharing in bgm captures nothing; back to the loop-back captures the
    // whole system audio (the lookup names no device).
    shareStarted();
    trtc::test::clearCallLog();
    refreshFlags(Json{{"macos", false}});
    // The switch asks for a device name once. A share that starts in the loop-back mode does not
    // ask, as the test before this one shows with its count of 0.
    EXPECT_EQ(lookup->calls, 1);
    EXPECT_THAT(loopbackCalls(), ElementsAre("volume 100", "start null"));
    EXPECT_TRUE(trtc::test::systemAudioLoopbackRunning());

    // bgm while sharing stops the capture and silences it.
    trtc::test::clearCallLog();
    refreshFlags(Json{{"macos", true}});
    // The stop comes before the volume change. Compare the first switch of this test, where
    // nothing was captured and "volume 0" stood alone.
    EXPECT_THAT(loopbackCalls(), ElementsAre("stop", "volume 0"));
    EXPECT_FALSE(trtc::test::systemAudioLoopbackRunning());
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(ExternalAudioTest, WatchdogRestartsTheCaptureOnlyWhenTheDeviceNameChanges) {
    capturingNamedDevice("App Audio (1)");
    EXPECT_TRUE(trtc::test::systemAudioLoopbackRunning());

    // One advance of 5 s is one tick and so one lookup, which makes lookup->calls a count of ticks
    // throughout this test.
    window.scheduler.advance(5s);
    EXPECT_EQ(lookup->calls, 1);
    EXPECT_THAT(loopbackCalls(), IsEmpty()) << "the same name does nothing";

    lookup->name = std::nullopt;
    window.scheduler.advance(5s);
    EXPECT_EQ(lookup->calls, 2);
    EXPECT_THAT(loopbackCalls(), IsEmpty()) << "no name does nothing";

    // The watchdog compares with the name being captured, "App Audio (1)". The empty answer of the
    // tick before did not replace it, or the warning below would show another previous name.
    lookup->name = "App Audio (2)";
    window.scheduler.advance(5s);
    EXPECT_EQ(lookup->calls, 3);
    EXPECT_THAT(loopbackCalls(), ElementsAre("stop", "start App Audio (2)"));
    EXPECT_THAT(warnings(), ElementsAre(restartLine("App Audio (1)", "App Audio (2)", false)));

    // The next tick compares with the new name.
    trtc::test::clearCallLog();
    window.scheduler.advance(5s);
    EXPECT_EQ(lookup->calls, 4);
    EXPECT_THAT(loopbackCalls(), IsEmpty());

    shareStopped();
    EXPECT_TRUE(log.has("systemAudioLoopbackWatchdog: stopped"));
    // Four more ticks would fit into this time; the count staying at 4 shows that the timer was
    // really cancelled, not just ignored.
    window.scheduler.advance(20s);
    EXPECT_EQ(lookup->calls, 4) << "the watchdog ended with the share";
}

TEST_F(ExternalAudioTest, ErrorRestartsStopAtTheLimitUntilAZeroCode) {
    capturingNamedDevice("App Audio");
    // Each error code leads to one stop and one start for the unchanged name, hence 100 of each
    // below. The limit line is still missing after the hundredth error, because it belongs to the
    // error that is refused.
    for (int i = 0; i < 100; ++i) loopbackError(-1);
    EXPECT_EQ(logged(restartLine("App Audio", "App Audio", true)), 100u);
    EXPECT_EQ(trtc::test::callsNamed("startSystemAudioLoopback").size(), 100u);
    EXPECT_EQ(trtc::test::callsNamed("stopSystemAudioLoopback").size(), 100u);
    EXPECT_EQ(logged(kLimitLine), 0u);

    // Only the engine calls are cleared. The log records stay, so the counts of kLimitLine below
    // cover the whole test.
    trtc::test::clearCallLog();
    // Errors 101 and 102: the first is refused with the warning, the second is refused silently.
    loopbackError(-1);
    loopbackError(-1);
    EXPECT_EQ(logged(kLimitLine), 1u) << "warned once";
    EXPECT_THAT(loopbackCalls(), IsEmpty());

    // The watchdog's own restarts go on past the limit.
    lookup->name = "App Audio (2)";
    window.scheduler.advance(5s);
    EXPECT_THAT(loopbackCalls(), ElementsAre("stop", "start App Audio (2)"));
    trtc::test::clearCallLog();
    // The restart for the new name did not reset the error count, so this error is still ignored.
    // Only the zero code further down does that.
    loopbackError(-1);
    EXPECT_THAT(loopbackCalls(), IsEmpty());

    // A zero code re-arms the error restarts.
    loopbackError(0);
    // The recovery starts the device captured now, "App Audio (2)", and not the name the share
    // began with.
    loopbackError(-1);
    EXPECT_THAT(loopbackCalls(), ElementsAre("stop", "start App Audio (2)"));
    EXPECT_TRUE(log.has(restartLine("App Audio (2)", "App Audio (2)", true)));
    EXPECT_EQ(logged(kLimitLine), 1u);
    EXPECT_THAT(uncaught, IsEmpty());
}

// A capture of the whole system audio has no device name to go back to, so the error path ends
// before it asks for one or touches the engine.
TEST_F(ExternalAudioTest, AnErrorWithoutANamedDeviceRestartsNothing) {
    inRoom(UserType::student, Json::object());
    shareStarted();
    trtc::test::clearCallLog();
    loopbackError(-1);
    EXPECT_THAT(loopbackCalls(), IsEmpty());
    EXPECT_EQ(lookup->calls, 0);
}

TEST_F(ExternalAudioTest, AudioPlayerExistsInBgmAndLastsUntilDestroy) {
    inRoom(UserType::teacher, Json{{"macos", false}});
    EXPECT_EQ(cubit->audioPlayer(), nullptr);

    refreshFlags(Json{{"macos", true}});
    // The test holds its own reference, so the player can still be called after the holder has
    // destroyed its audio.
    const std::shared_ptr<app::TavrinAudioPlayer> player = cubit->audioPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(cubit->audioPlayer(), player);

    refreshFlags(Json{{"macos", false}});
    // Outside bgm the getter answers null, but the player is only hidden: the next switch to bgm
    // hands out the same object.
    EXPECT_EQ(cubit->audioPlayer(), nullptr);
    refreshFlags(Json{{"macos", true}});
    EXPECT_EQ(cubit->audioPlayer(), player) << "kept across the switch back";

    auto destroyed = start(cubit->destroy());
    ASSERT_TRUE(destroyed->done);
    // A call on the disposed player must finish with an error. The check of done comes first, so a
    // call that hangs fails there and not while its message is read.
    auto play = start(player->play("https://media.example/a.mp3"));
    ASSERT_TRUE(play->done);
    EXPECT_EQ(play->errorMessage(), "TrtcAudioManager has been disposed.");
}

TEST_F(ExternalAudioTest, ModeSyncsRunOneAfterAnother) {
    inRoom(UserType::teacher, Json{{"macos", true}});
    shareStarted();
    // A slow lookup stays open until answerLookup. That holds the first sync in the middle of its
    // work while more mode changes arrive.
    lookup->slow = true;
    refreshFlags(Json{{"macos", false}});
    ASSERT_EQ(lookup->waiting.size(), 1u) << "the loop-back sync waits for its lookup";
    trtc::test::clearCallLog();

    // Flip-flop while that sync waits: the bgm sync would stop the capture.
    refreshFlags(Json{{"macos", true}});
    refreshFlags(Json{{"macos", false}});
    // The state follows the flags at once, while the engine work waits in line. That is why the
    // mode is already back at the loop-back although no call was made and no second lookup began.
    EXPECT_EQ(st().externalAudioMode, TrtcEngineExternalAudioMode::systemAudioLoopback);
    EXPECT_THAT(loopbackCalls(), IsEmpty());
    EXPECT_EQ(lookup->calls, 1);

    // The first sync ends; the bgm one finds the mode changed and does
    // nothing; the last one looks up only now.
    answerLookup("App Audio (1)");
    // There is no "stop" and no "volume 0" in the list: the bgm sync in the middle checked the
    // mode when its turn came and left.
    EXPECT_THAT(loopbackCalls(), ElementsAre("volume 100", "start App Audio (1)"));
    ASSERT_EQ(lookup->calls, 2);
    ASSERT_EQ(lookup->waiting.size(), 1u);
    answerLookup("App Audio (2)");
    // The call log was not cleared after the first answer, so the list holds the calls of both
    // loop-back syncs in order.
    EXPECT_THAT(loopbackCalls(), ElementsAre("volume 100", "start App Audio (1)", "volume 100", "start App Audio (2)"));
    EXPECT_EQ(logged("systemAudioLoopbackWatchdog: started, deviceName=App Audio (2), interval=5000ms"), 1u);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(ExternalAudioTest, ARefreshAfterCloseIsIgnored) {
    inRoom(UserType::teacher, Json{{"macos", false}});
    cubit->close();
    // Closing needs the scheduler to run before isClosed becomes true; the refresh below must meet
    // a holder that is fully closed.
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(cubit->isClosed());
    states.clear();
    log.records.clear();

    refreshFlags(Json{{"macos", true}});
    EXPECT_THAT(states, IsEmpty());
    EXPECT_EQ(cubit->state().externalAudioMode, TrtcEngineExternalAudioMode::systemAudioLoopback);
    EXPECT_EQ(engineMode(), TrtcEngineExternalAudioMode::systemAudioLoopback);
    // Not even the "already ..., skipping" warning may appear, so every message is searched for
    // the mode's name.
    for (const auto& line : log.messages()) EXPECT_EQ(line.find("externalAudioMode"), std::string::npos) << line;
}

TEST_F(ExternalAudioTest, LoopbackEngineFailuresAreLoggedAndTheShareGoesOn) {
    inRoom(UserType::student, Json::object());
    // All three engine calls the share uses are made to fail, so each step must log its failure
    // and let the next one run.
    trtc::test::failCall("setSystemAudioLoopbackVolume", -1);
    trtc::test::failCall("startSystemAudioLoopback", -2);
    trtc::test::failCall("stopSystemAudioLoopback", -3);
    shareStarted();
    EXPECT_TRUE(st().localUser.screenShareEnabled);
    EXPECT_THAT(warnings(), Contains("systemAudioLoopbackVolume: failed to set system audio loopback volume, volume=100"));
    EXPECT_THAT(warnings(), Contains("startSystemAudioLoopback: failed to start system audio loopback"));
    EXPECT_TRUE(log.has("systemAudioLoopbackWatchdog: skipped, capturing the whole system audio"))
        << "the start goes on after a failed step";

    shareStopped();
    EXPECT_THAT(warnings(), Contains("stopSystemAudioLoopback: failed to stop system audio loopback"));
    EXPECT_FALSE(st().localUser.screenShareEnabled);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(ExternalAudioTest, RecoveryFailuresAreLoggedAndTheWatchdogGoesOn) {
    capturingNamedDevice("App Audio");
    trtc::test::failCall("stopSystemAudioLoopback", -3);
    trtc::test::failCall("startSystemAudioLoopback", -2);
    loopbackError(-1);
    // The exact list proves that the start is tried although the stop failed, and that one error
    // causes one attempt.
    EXPECT_THAT(warnings(), ElementsAre(restartLine("App Audio", "App Audio", true),
                                        "systemAudioLoopbackWatchdog: failed to stop system audio loopback",
                                        "systemAudioLoopbackWatchdog: failed to restart system audio loopback"));

    trtc::test::clearFailures();
    log.records.clear();
    lookup->failing = true;
    // The tick and then the error each look up the name and fail, which gives the two equal
    // warnings.
    window.scheduler.advance(5s);
    loopbackError(-1);
    EXPECT_THAT(warnings(), ElementsAre("systemAudioLoopbackWatchdog: failed to resolve system audio loopback device name",
                                        "systemAudioLoopbackWatchdog: failed to resolve system audio loopback device name"))
        << "the running mark was cleared after the first failure";

    // A failed lookup ends a mode sync as well.
    log.records.clear();
    // Going through bgm is needed: the holder is in the loop-back mode, so a flag of false alone
    // would be skipped and no sync would run.
    refreshFlags(Json{{"macos", true}});
    refreshFlags(Json{{"macos", false}});
    EXPECT_THAT(warnings(), Contains("externalAudioModeSync: failed to resolve system audio loopback device name"));
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
}  // namespace externalaudio
