// System-audio loop-back: the SDK calls, the speaker volume while it runs
// and after, the host's virtual-device volume, errors and the external
// audio mode.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_engine_fixture.h"

namespace {

using app::TrtcEngineExternalAudioMode;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using trtc::TXMediaDeviceType;
using trtcenginetest::DeviceEngineTest;

// Follows the speaker volume through a loopback: start reads and keeps the user's volume, may
// raise the speaker, and stop puts the kept value back. The tests set up the speaker list,
// initialize, set a volume and then start, because start takes the volume it finds as the user's
// own. Results are read from the speaker volume, the SDK's call log, the requests made to the host
// and the engine's log. The last tests cover failing before initialize, the limits of the loopback
// volume and changing the external audio mode.
const char* const kLoopbackConfig =
    R"(callExperimentalAPI {"api":"setPrivateConfig","params":{"configs":[{"key":"Liteav.Audio.common.loopback.record.strategy","value":1,"default":0}]}})";

class TrtcEngineLoopbackTest : public DeviceEngineTest {
protected:
    // Decides which path start takes: with the second speaker in the list, the host is asked to
    // set the volume of virt-1; with the built-in one alone, the host gets no request.
    void withVirtualDevice(bool present) {
        std::vector<trtc::TXDeviceInfo> speakers{{"spk-1", "Built-in Speaker"}};
        if (present) speakers.push_back({"virt-1", "TRTC Audio Device (loopback)"});
        trtc::test::setDevices(TXMediaDeviceType::speaker, speakers);
    }
    // A failed ASSERT in here leaves just this helper, not the calling test, which goes on to its
    // next check.
    void startLoopback() {
        auto out = run(engine->startSystemAudioLoopbackNativeOnly(std::nullopt));
        ASSERT_FALSE(out->error) << out->errorMessage();
    }
    void stopLoopback() {
        auto out = run(engine->stopSystemAudioLoopbackNativeOnly());
        ASSERT_FALSE(out->error) << out->errorMessage();
    }
};

// Without the virtual device the speaker runs at the larger of the user's volume and 75: 40 gives
// 75, 90 stays 90. With it the speaker goes to 100 and the user's 30 is handed to the virtual
// device.
TEST_F(TrtcEngineLoopbackTest, SpeakerVolumeIsRaisedWhileRunningAndRestoredAtStop) {
    struct Case {
        const char* name;
        int before;
        bool virtualDevice;
        int running;
        std::vector<std::string> hostCalls;
    };
    const Case cases[] = {
        {"quiet speaker is raised", 40, false, 75, {}},
        {"loud speaker is left", 90, false, 90, {}},
        {"exactly the minimum is left", 75, false, 75, {}},
        {"virtual device takes the user's volume", 30, true, 100, {"set virt-1 30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already called SetUp, and it calls TearDown once more after the loop,
        // so both have to bear running twice in a row.
        SetUp();
        withVirtualDevice(c.virtualDevice);
        initialized();
        // Has to be set before the start, which reads it as the value to restore.
        setSpeakerVolume(c.before);

        startLoopback();
        EXPECT_EQ(speakerVolume(), c.running);
        EXPECT_EQ(speakerVolumes->calls, c.hostCalls);
        EXPECT_TRUE(trtc::test::systemAudioLoopbackRunning());
        EXPECT_TRUE(log.has("TrtcEngineNative.startSystemAudioLoopbackNativeOnly: deviceName=null, "
                            "effectiveDeviceName=null"));

        stopLoopback();
        // Holds for raised and untouched speakers alike: 40 went to 75 and returns to 40, 30 went
        // to 100 and returns to 30.
        EXPECT_EQ(speakerVolume(), c.before);
        EXPECT_FALSE(trtc::test::systemAudioLoopbackRunning());
        // The virtual device keeps the volume it was given.
        EXPECT_EQ(speakerVolumes->calls, c.hostCalls);
        TearDown();
    }
}

TEST_F(TrtcEngineLoopbackTest, StartMakesItsSdkCallsInOrder) {
    withVirtualDevice(false);
    initialized();
    setSpeakerVolume(40);
    // The name is not in the speaker list set above. It is passed on as given, both to the SDK
    // call and to the log.
    auto out = run(engine->startSystemAudioLoopbackNativeOnly(std::string("Some Output")));
    ASSERT_FALSE(out->error) << out->errorMessage();
    const auto calls = sdkCalls();
    // Guards the indexing below. Only the first three calls have a fixed place: the volume has to
    // be read before anything can change it. The raise to 75 may come anywhere in the list.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], R"(TXDeviceManager.getCurrentDeviceVolume {"type":1})");
    EXPECT_EQ(calls[1], kLoopbackConfig);
    EXPECT_THAT(calls[2], testing::StartsWith("startSystemAudioLoopback "));
    EXPECT_THAT(calls[2], testing::HasSubstr("Some Output"));
    EXPECT_THAT(calls, Contains(R"(TXDeviceManager.setCurrentDeviceVolume {"type":1,"volume":75})"));
    EXPECT_TRUE(log.has("TrtcEngineNative.startSystemAudioLoopbackNativeOnly: deviceName=Some Output, "
                        "effectiveDeviceName=Some Output"));
}

// At the second start the speaker already stands at 75 or 100. Keeping that value would lose the
// user's 40, so the first kept value has to survive until stop.
TEST_F(TrtcEngineLoopbackTest, ASecondStartKeepsTheVolumeTheUserHad) {
    for (const bool virtualDevice : {false, true}) {
        SCOPED_TRACE(virtualDevice ? "with the virtual device" : "without the virtual device");
        SetUp();
        withVirtualDevice(virtualDevice);
        initialized();
        setSpeakerVolume(40);
        startLoopback();
        startLoopback();
        // The second request carries 40 again and not the 100 that the speaker has by then.
        if (virtualDevice) EXPECT_THAT(speakerVolumes->calls, ElementsAre("set virt-1 40", "set virt-1 40"));
        auto state = run(engine->getAudioOutputLogState());
        EXPECT_EQ((*state->value)->at("preScreenShareDeviceVolume"), 40);
        stopLoopback();
        EXPECT_EQ(speakerVolume(), 40);
        TearDown();
    }
}

TEST_F(TrtcEngineLoopbackTest, StartsAndStopsChainedEachRestoreTheUsersVolume) {
    withVirtualDevice(false);
    initialized();
    setSpeakerVolume(40);
    // Each stop has to drop the kept volume and each start has to take it afresh, or a later round
    // would work with a stale value.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        startLoopback();
        EXPECT_EQ(speakerVolume(), 75);
        stopLoopback();
        EXPECT_EQ(speakerVolume(), 40);
    }
    // A stop without a start changes no volume and still stops the SDK.
    trtc::test::clearCallLog();
    // No volume is kept any more after the last round, so there is nothing to restore, but the SDK
    // is still told to stop.
    stopLoopback();
    EXPECT_THAT(sdkCalls(), ElementsAre("stopSystemAudioLoopback {}"));
}

TEST_F(TrtcEngineLoopbackTest, DestroyStopsTheLoopbackWithoutRestoringTheVolume) {
    withVirtualDevice(false);
    initialized();
    setSpeakerVolume(40);
    startLoopback();
    // The start itself has set the speaker to 75, and that call must not be counted against
    // destroy.
    trtc::test::clearCallLog();
    auto out = run(engine->destroy());
    ASSERT_FALSE(out->error) << out->errorMessage();
    EXPECT_FALSE(trtc::test::systemAudioLoopbackRunning());
    EXPECT_THAT(trtc::test::callsNamed("TXDeviceManager.setCurrentDeviceVolume"), IsEmpty());
}

TEST_F(TrtcEngineLoopbackTest, SdkLoopbackErrorsReachTheListeners) {
    withVirtualDevice(false);
    initialized();
    // The start still succeeds, as startLoopback() checks; this error reaches the caller's side
    // through the listener and not through the operation.
    trtc::test::setLoopbackError(-1307);
    startLoopback();
    EXPECT_THAT(heard, Contains("onSystemAudioLoopbackError(-1307)"));
}

TEST_F(TrtcEngineLoopbackTest, AFailedVirtualDeviceVolumeRequestIsLogged) {
    withVirtualDevice(true);
    initialized();
    setSpeakerVolume(30);
    // Makes the host refuse the volume request for virt-1, while the SDK's own speaker call keeps
    // working.
    speakerVolumes->failure = "Unknown audio device.";
    startLoopback();
    window.scheduler.runUntilIdle();
    // The start itself succeeds; the host's failure ends in the log.
    EXPECT_EQ(speakerVolume(), 100);
    const std::string message =
        "TrtcEngineNative._adjustMacosSpeakerVolumeForSystemAudioLoopback: setting the virtual device volume "
        "failed, deviceId=virt-1, volume=30";
    ASSERT_TRUE(log.has(message)) << testing::PrintToString(log.messages());
    EXPECT_THAT(log.errors(), Contains(testing::HasSubstr("Unknown audio device.")));
}

TEST_F(TrtcEngineLoopbackTest, OperationsFailBeforeInitialize) {
    struct Case {
        const char* name;
        // Held as a function so that the operation begins when the loop calls it and not while the
        // table is being built.
        std::function<QCoro::Task<void>()> operation;
        const char* message;
    };
    // Start reports the device manager because it reads the speaker volume first; the other two
    // need just the cloud object.
    const Case cases[] = {
        {"start", [&] { return engine->startSystemAudioLoopbackNativeOnly(std::nullopt); },
         "DeviceManager is not initialized"},
        {"stop", [&] { return engine->stopSystemAudioLoopbackNativeOnly(); }, "TRTCCloud is not initialized"},
        {"volume", [&] { return engine->setSystemAudioLoopbackVolumeNativeOnly(50); },
         "TRTCCloud is not initialized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = run(c.operation());
        EXPECT_EQ(out->errorMessage(), c.message);
    }
}

TEST_F(TrtcEngineLoopbackTest, LoopbackVolumeIsClampedAndLogged) {
    struct Case {
        std::int64_t given;
        int sent;
    };
    // The range is 0 to 150 with both ends allowed: -5 becomes 0, 200 becomes 150, and 0, 80 and
    // 150 pass unchanged.
    const Case cases[] = {{-5, 0}, {200, 150}, {0, 0}, {150, 150}, {80, 80}};
    initialized();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        trtc::test::clearCallLog();
        auto out = run(engine->setSystemAudioLoopbackVolumeNativeOnly(c.given));
        ASSERT_FALSE(out->error) << out->errorMessage();
        EXPECT_THAT(sdkCalls(), ElementsAre("setSystemAudioLoopbackVolume {\"volume\":" + std::to_string(c.sent) + "}"));
        // The log shows the value after clamping, so a given 200 appears as volume=150.
        EXPECT_TRUE(log.has("TrtcEngineNative.setSystemAudioLoopbackVolumeNativeOnly: volume=" + std::to_string(c.sent)));
    }
}

TEST_F(TrtcEngineLoopbackTest, SettingTheSameExternalAudioModeOnlyWarns) {
    initialized(TrtcEngineExternalAudioMode::systemAudioLoopback);
    engine->setExternalAudioMode(TrtcEngineExternalAudioMode::systemAudioLoopback);
    EXPECT_THAT(log.messagesAt(app::LogLevel::warning),
                ElementsAre("TrtcEngineNative.setExternalAudioMode: externalAudioMode already systemAudioLoopback, "
                            "skipping"));
    // A different mode is taken over at once, but it changes just the engine's own state: the
    // check below finds no SDK call for either request.
    engine->setExternalAudioMode(TrtcEngineExternalAudioMode::bgm);
    EXPECT_EQ(engine->externalAudioMode(), TrtcEngineExternalAudioMode::bgm);
    EXPECT_TRUE(log.has("TrtcEngineNative.setExternalAudioMode: externalAudioMode=bgm"));
    EXPECT_THAT(sdkCalls(), IsEmpty());
}

}  // namespace
