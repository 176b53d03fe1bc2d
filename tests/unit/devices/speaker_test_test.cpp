// The speaker test: the tone's level meter on virtual time, its end, stop and
// supersede, and failures; and the tone's loudness table.
#include <gmock/gmock.h>

#include "device_fixture.h"
#include "feature/packages/devices/device_test_tone.h"
#include "testsupport/test_main.h"
#include "testsupport/tone_levels.h"

namespace devicetest {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// These must match the English texts of the locale word for word.
const std::string kPlaying = "Playing the test tone\u2014check whether you can hear it.";
const std::string kFinished = "If you can hear the test tone, the speaker is working properly.";
const std::string kStopped = "Playback stopped.";

class SpeakerTestTest : public DeviceCubitTest {
protected:
    // Starts the tone and waits until the SDK plays it (the tone is copied
    // off the window's thread first).
    std::shared_ptr<testsupport::Outcome<void>> play(DeviceCubit& holder) {
        // The log keeps earlier tones, so a second play() must wait for one more start than it
        // found, not for the first start it sees.
        const std::size_t before = trtc::test::callsNamed("TXDeviceManager.startSpeakerDeviceTest").size();
        auto out = start(holder.playSpeakerTest());
        // Only settles and never advances, so virtual time still stands at the tone's start when
        // play() returns. An operation that fails before the SDK is reached ends the wait through
        // done.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            settle();
            return out->done ||
                   trtc::test::callsNamed("TXDeviceManager.startSpeakerDeviceTest").size() > before;
        }));
        return out;
    }
    const app::DeviceEntryState& speaker() const { return entry(ClassroomDeviceType::speaker); }
    // The SDK's tone starts and stops in order.
    static std::vector<std::string> toneCalls() {
        // Other calls are left out, so the list shows only how starts and stops interleave.
        std::vector<std::string> out;
        for (const auto& call : trtc::test::callLog()) {
            if (call.name == "TXDeviceManager.startSpeakerDeviceTest") out.push_back("start");
            if (call.name == "TXDeviceManager.stopSpeakerDeviceTest") out.push_back("stop");
        }
        return out;
    }
};

// Follows one tone from start to natural end. The preferred speaker is named in the first device
// call, so the tone is not left to whatever device was current.
TEST_F(SpeakerTestTest, TheToneRunsSixSecondsWithItsLevelsAndEndsWithTheFinishedText) {
    preferred[ClassroomDeviceType::speaker] = "spk-2";
    auto& holder = make();
    initialized(holder);
    auto out = play(holder);
    EXPECT_FALSE(out->done);
    EXPECT_TRUE(speaker().isRunning);
    EXPECT_EQ(speaker().message, kPlaying);
    const auto started = trtc::test::callsNamed("TXDeviceManager.startSpeakerDeviceTest");
    ASSERT_EQ(started.size(), 1u);
    const std::string path = started[0].args.value("filePath", std::string());
    EXPECT_THAT(path, ::testing::EndsWith("assets/audios/device_test_tone.mp3"));
    EXPECT_THAT(deviceCalls().front(), ::testing::HasSubstr(R"("deviceId":"spk-2")"));

    // The meter shows the tone's loudness every 50 ms.
    struct Sample {
        // Converted to a step relative to the previous sample below, because advance() takes a
        // distance and not a point in time.
        std::chrono::milliseconds at;  // since the start
        double level;
    };
    std::chrono::milliseconds now = 0ms;
    // Levels change in steps of 50 ms: 650 ms is value 13 of the table counted from 0, and 5850 ms
    // is value 117, its last. At 5950 ms the table is used up while the tone still counts as
    // running, and the level reads 0.
    for (const Sample& s : {Sample{50ms, 0.87}, Sample{100ms, 0.35}, Sample{650ms, 1.00}, Sample{1000ms, 0.04},
                            Sample{4000ms, 0.75}, Sample{4100ms, 0.33}, Sample{5850ms, 0.00}, Sample{5950ms, 0.00}}) {
        advance(s.at - now);
        now = s.at;
        EXPECT_DOUBLE_EQ(speaker().level, s.level) << s.at.count() << " ms";
    }
    EXPECT_FALSE(out->done);
    // From the last sample at 5950 ms this is the final 50 ms, which ends the operation.
    advance(6000ms - now);
    EXPECT_TRUE(out->done);
    EXPECT_FALSE(speaker().isRunning);
    EXPECT_EQ(speaker().level, 0.0);
    EXPECT_EQ(speaker().message, kFinished);
    // The natural end stops the SDK's tone too, and does so once.
    EXPECT_EQ(trtc::test::callsNamed("TXDeviceManager.stopSpeakerDeviceTest").size(), 1u);
    // The meter stopped with the tone.
    advance(500ms);
    EXPECT_EQ(speaker().level, 0.0);
}

TEST_F(SpeakerTestTest, StoppingEndsTheWaitAtOnceAndShowsStopped) {
    auto& holder = make();
    initialized(holder);
    auto out = play(holder);
    advance(2000ms);
    EXPECT_GT(speaker().level, 0.0);
    // run() requires the stop to finish without time passing, and the waiting play operation must
    // be done by then as well, 4 seconds before its own end.
    run(holder.stopSpeakerTest());
    EXPECT_TRUE(out->done);
    EXPECT_FALSE(out->error);
    EXPECT_FALSE(speaker().isRunning);
    EXPECT_EQ(speaker().level, 0.0);
    EXPECT_EQ(speaker().message, kStopped);
    // One stop in total: the play operation that was cut short must not send another.
    EXPECT_EQ(trtc::test::callsNamed("TXDeviceManager.stopSpeakerDeviceTest").size(), 1u);
    // Nothing of the stopped tone arrives later.
    advance(6000ms);
    // Virtual time is now 8000 ms, past the tone's planned end at 6000 ms, so a leftover timer
    // would have written the finished text by now.
    EXPECT_EQ(speaker().message, kStopped);
    EXPECT_EQ(speaker().level, 0.0);
}

TEST_F(SpeakerTestTest, ASupersededToneNeverWritesTheState) {
    auto& holder = make();
    initialized(holder);
    std::vector<std::string> messages;
    auto sub = holder.listen([&](const app::DeviceCubitState& s) {
        const auto& m = s.entryFor(ClassroomDeviceType::speaker).message;
        // Collects changes of text only. The level updates repeat the same message many times, and
        // the second tone's playing text merges with the first one's.
        if (m && (messages.empty() || messages.back() != *m)) messages.push_back(*m);
    });
    auto first = play(holder);
    advance(1000ms);
    auto second = play(holder);
    // The first tone's wait ended and wrote nothing; the second plays on.
    EXPECT_TRUE(first->done);
    // A superseded operation counts as completed, not as failed or still pending.
    EXPECT_FALSE(second->done);
    EXPECT_TRUE(speaker().isRunning);
    EXPECT_EQ(speaker().message, kPlaying);
    // The older tone was stopped before the newer one started, and nothing
    // stops the newer one until its own end.
    EXPECT_THAT(toneCalls(), ElementsAre("start", "stop", "start"));
    // The second tone is now 3000 ms in and the first would be at 4000 ms. The next step passes
    // the first tone's planned end and reaches the second's, so the finished text must come from
    // the second.
    advance(3000ms);
    EXPECT_GT(speaker().level, 0.0) << "the newer tone's meter still runs";
    advance(3000ms);
    EXPECT_TRUE(second->done);
    EXPECT_EQ(speaker().message, kFinished);
    // No stopped text in between: replacing a tone is not shown as a stop.
    EXPECT_THAT(messages, ElementsAre(kPlaying, kFinished));
    EXPECT_THAT(toneCalls(), ElementsAre("start", "stop", "start", "stop"));
}

TEST_F(SpeakerTestTest, AStopWhileTheToneIsCopiedPlaysNothing) {
    auto& holder = make();
    initialized(holder);
    // No event is processed between the two: the tone's copy, which finishes
    // through the event loop, is still under way when the stop comes.
    std::shared_ptr<testsupport::Outcome<void>> out;
    std::shared_ptr<testsupport::Outcome<void>> stop;
    {
        async::Context::Scope scope(window.ctx);
        // watch() is used in place of start(), which would let due work run between the two calls.
        out = testsupport::watch(holder.playSpeakerTest());
        stop = testsupport::watch(holder.stopSpeakerTest());
    }
    EXPECT_TRUE(testsupport::waitUntil([&] {
        settle();
        return out->done && stop->done;
    }));
    // The stop wins although no tone was playing yet: when the copy is ready, the start must not
    // follow.
    EXPECT_THAT(trtc::test::callsNamed("TXDeviceManager.startSpeakerDeviceTest"), IsEmpty());
    EXPECT_EQ(speaker().message, kStopped);
    EXPECT_FALSE(speaker().isRunning);
}

// Failures are reported in the speaker entry's errorMessage, while the operation itself completes
// without an error.
TEST_F(SpeakerTestTest, FailuresEndAsTheEntrysError) {
    struct Case {
        const char* name;
        const char* failingCall;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"the SDK refuses the tone", "TXDeviceManager.startSpeakerDeviceTest", "Failed to play the speaker test tone."},
        {"the speaker cannot be chosen", "TXDeviceManager.setCurrentDevice", "Failed to switch Speaker."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An explicit speaker is needed for the second row, which fails the call that selects it.
        preferred[ClassroomDeviceType::speaker] = "spk-1";
        auto& holder = make();
        initialized(holder);
        // Set after initialisation, so that only the speaker test meets the failure.
        trtc::test::failCall(c.failingCall, -1);
        auto out = play(holder);
        EXPECT_TRUE(testsupport::waitUntil([&] {
            settle();
            return out->done;
        }));
        EXPECT_FALSE(out->error) << "no operation throws to the screens";
        EXPECT_FALSE(speaker().isRunning);
        EXPECT_EQ(speaker().level, 0.0);
        EXPECT_EQ(speaker().errorMessage, c.error);
        // Injected failures are global and would reach the next row's initialisation.
        trtc::test::clearFailures();
        cubit.reset();
    }
}

TEST_F(SpeakerTestTest, AMissingToneAssetIsAFailureOfTheTest) {
    // Removed before the tone is first asked for, so the copy finds no source.
    QFile::remove(assetRoot.filePath("assets/audios/device_test_tone.mp3"));
    auto& holder = make();
    initialized(holder);
    auto out = start(holder.playSpeakerTest());
    EXPECT_TRUE(testsupport::waitUntil([&] {
        settle();
        return out->done;
    }));
    EXPECT_FALSE(speaker().isRunning);
    // An entry without an error gives "" here and fails the match, rather than throwing on an
    // empty optional.
    EXPECT_THAT(speaker().errorMessage.value_or(""), ::testing::HasSubstr("asset not found"));
}

TEST_F(SpeakerTestTest, TheHolderGoingAwayMidToneIsSafe) {
    auto& holder = make();
    initialized(holder);
    auto out = play(holder);
    advance(500ms);
    // From here holder dangles, and speaker() would dereference a null cubit; only out, the log
    // and the observer may be looked at.
    cubit.reset();  // closes: the tone stops, its wait ends
    EXPECT_TRUE(out->done);
    EXPECT_EQ(trtc::test::callsNamed("TXDeviceManager.stopSpeakerDeviceTest").size(), 1u);
    // Passes the tone's planned end, where a timer that outlived the holder would fire.
    advance(7000ms);
    EXPECT_THAT(observer.errors, IsEmpty());
}

TEST_F(SpeakerTestTest, TheWindowClosingMidToneIsSafe) {
    auto& holder = make();
    initialized(holder);
    auto out = play(holder);
    // The reverse order of the test above: the context closes first, time runs past the tone's
    // end, and only then is the holder destroyed. There is nothing to compare afterwards; the
    // steps just have to run through.
    window.ctx.close();
    advance(7000ms);
    cubit.reset();
    settle();
}

// The tone's loudness, one value per 50 ms as recorded from the tone.
TEST(DeviceTestTone, LevelsFollowTheRecordedLoudness) {
    const std::vector<double> recorded = testsupport::recordedToneLevels();
    // 118 values of 50 ms cover 5900 ms. Fatal, because the loop below takes its range from this
    // size.
    ASSERT_EQ(recorded.size(), 118u);
    for (std::size_t step = 0; step < recorded.size(); ++step) {
        // Each value holds for a half-open interval, so both ends are checked: step 13 covers
        // 650000 to 699999 microseconds.
        const auto start = std::chrono::milliseconds(50 * step);
        EXPECT_DOUBLE_EQ(app::deviceTestToneLevelAt(start), recorded[step]) << step;
        EXPECT_DOUBLE_EQ(app::deviceTestToneLevelAt(start + 49999us), recorded[step]) << step;
    }
    struct Point {
        std::chrono::microseconds at;
        double level;
    };
    // Times outside the table are clamped: a negative time gives the first value, 0.75, and from
    // 5900 ms on the level is 0.
    for (const Point& p : {Point{0us, 0.75}, Point{49ms, 0.75}, Point{50ms, 0.87}, Point{650ms, 1.00},
                           Point{5850ms, 0.00}, Point{5900ms, 0.00}, Point{1h, 0.00}, Point{-5s, 0.75}}) {
        EXPECT_DOUBLE_EQ(app::deviceTestToneLevelAt(p.at), p.level) << p.at.count() << " us";
    }
}

}  // namespace
}  // namespace devicetest
