// Speaker selection, device names, the hidden virtual device and the audio
// output state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device_engine_fixture.h"

namespace {

using testing::IsEmpty;
using trtc::TXMediaDeviceType;
using trtcenginetest::DeviceEngineTest;

// Tests fill the SDK's device lists through the test hooks, call the engine, then check the
// result, the recorded SDK calls and the device the SDK holds as current. A test that needs other
// lists replaces them before it initializes the engine.
class TrtcEngineSpeakerTest : public DeviceEngineTest {
protected:
    void SetUp() override {
        DeviceEngineTest::SetUp();
        // Order matters: spk-1 is first, which makes it both the system default and the fallback
        // for a speaker that is gone. The second entry is the virtual device, and spk-3 has an
        // empty name for the name lookup.
        trtc::test::setDevices(TXMediaDeviceType::speaker, {{"spk-1", "Built-in Speaker"},
                                                            {"virt-1", "TRTC Audio Device"},
                                                            {"spk-2", "Headphones"},
                                                            {"spk-3", ""}});
        trtc::test::setDevices(TXMediaDeviceType::mic, {{"mic-1", "Desk mic"}});
        trtc::test::setDevices(TXMediaDeviceType::camera, {{"cam-1", "USB camera"}});
    }
    // Asks the SDK's device manager and not the engine, so a test sees the real effect of a switch
    // and not what the engine claims.
    std::string currentSpeaker() { return sdkDevices().getCurrentDevice(TXMediaDeviceType::speaker).deviceId; }
    // Replaces the whole text table. The {device} placeholder is filled from the second entry, so
    // "Failed to switch {device}." with "Speaker" becomes "Failed to switch Speaker."
    void useTexts(bool english) {
        if (english) {
            texts.texts = {{"device.error.switchDeviceFailed", "Failed to switch {device}."},
                           {"device.deviceName.speaker", "Speaker"}};
        } else {
            texts.texts = {{"device.error.switchDeviceFailed", "切换{device}失败。"},
                           {"device.deviceName.speaker", "扬声器"}};
        }
    }
};

TEST_F(TrtcEngineSpeakerTest, SetSpeakerDeviceSelectsFollowsOrFallsBack) {
    struct Case {
        const char* name;
        std::optional<std::string> id;
        // True tells the caller that the requested speaker was not found and the fallback path was
        // taken; following the system by request gives false.
        bool result;
        std::vector<std::string> calls;
        const char* logLine;
        const char* currentAfter;  // following the system: its default, the first listed
    };
    // Type 1 stands for the speaker in these logged calls.
    const char* const followDefault = R"(TXDeviceManager.enableFollowingDefaultAudioDevice {"type":1,"enable":true})";
    const char* const listSpeakers = R"(TXDeviceManager.getDevicesList {"type":1})";
    // A listed speaker is selected first, and following the system default is switched off after
    // that. For spk-9 the list is read twice, once to look for the id and once to find the first
    // speaker, spk-1, and the follow setting is not touched.
    const Case cases[] = {
        {"null follows the system", std::nullopt, false, {followDefault},
         "TrtcEngineNative.setSpeakerDevice: default speaker, following system default", "spk-1"},
        {"empty follows the system", "", false, {followDefault},
         "TrtcEngineNative.setSpeakerDevice: default speaker, following system default", "spk-1"},
        {"listed speaker",
         "spk-3",
         false,
         {listSpeakers, R"(TXDeviceManager.setCurrentDevice {"type":1,"deviceId":"spk-3"})",
          R"(TXDeviceManager.enableFollowingDefaultAudioDevice {"type":1,"enable":false})"},
         "TrtcEngineNative.setSpeakerDevice: deviceId=spk-3",
         "spk-3"},
        {"gone speaker falls back to the first",
         "spk-9",
         true,
         {listSpeakers, listSpeakers, R"(TXDeviceManager.setCurrentDevice {"type":1,"deviceId":"spk-1"})"},
         "TrtcEngineNative.setSpeakerDevice: speaker device not found, falling back to default, deviceId=spk-9",
         "spk-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        initialized();
        // Starts from spk-2, which no row expects at the end, so a call that changes nothing
        // cannot pass.
        sdkDevices().setCurrentDevice(TXMediaDeviceType::speaker, "spk-2");
        // Removes the preparing selection from the log, because the calls are compared as a
        // complete list below.
        trtc::test::clearCallLog();
        auto out = run(engine->setSpeakerDevice(c.id));
        ASSERT_FALSE(out->error) << out->errorMessage();
        EXPECT_EQ(*out->value, c.result);
        EXPECT_EQ(sdkCalls(), c.calls);
        EXPECT_TRUE(log.has(c.logLine)) << testing::PrintToString(log.messages());
        // Checked after the call list, so that this read of the SDK cannot add to the calls being
        // compared.
        EXPECT_EQ(currentSpeaker(), c.currentAfter);
        TearDown();
    }
}

// With an empty list there is no first speaker to fall back to. The operation still succeeds and
// returns true, but selects nothing.
TEST_F(TrtcEngineSpeakerTest, AGoneSpeakerWithNoSpeakersListedOnlyLogs) {
    trtc::test::setDevices(TXMediaDeviceType::speaker, {});
    initialized();
    auto out = run(engine->setSpeakerDevice(std::string("spk-1")));
    ASSERT_FALSE(out->error) << out->errorMessage();
    EXPECT_TRUE(*out->value);
    EXPECT_THAT(trtc::test::callsNamed("TXDeviceManager.setCurrentDevice"), IsEmpty());
}

TEST_F(TrtcEngineSpeakerTest, AnUnsupportedRouteOrAFailedSwitchGivesTheSwitchError) {
    struct Case {
        const char* name;
        // Either a device id, null for following the system, or a route word such as "earpiece",
        // which gives the switch error even with no SDK call made to fail.
        std::optional<std::string> id;
        const char* failing;  // the SDK call made to fail, "" for none
        bool english;
        std::string message;
    };
    const Case cases[] = {
        {"earpiece", "earpiece", "", true, "Failed to switch Speaker."},
        {"speakerphone", "speakerPhone", "", true, "Failed to switch Speaker."},
        {"front", "front", "", true, "Failed to switch Speaker."},
        {"earpiece in Chinese", "earpiece", "", false, "切换扬声器失败。"},
        {"follow default refused", std::nullopt, "TXDeviceManager.enableFollowingDefaultAudioDevice", true,
         "Failed to switch Speaker."},
        {"selection refused", "spk-2", "TXDeviceManager.setCurrentDevice", true, "Failed to switch Speaker."},
    };
    // One engine serves all rows here, so texts and forced failures are set anew in each row; a
    // failure left over from the row before would spoil the next.
    initialized();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useTexts(c.english);
        trtc::test::clearFailures();
        // An empty name means that no SDK call is made to fail.
        if (*c.failing) trtc::test::failCall(c.failing, -1);
        auto out = run(engine->setSpeakerDevice(c.id));
        // The type is checked as well as the text: a refused SDK call reaches the caller as a
        // state error with the translated message, not as the SDK's code.
        ASSERT_TRUE(out->errorAs<app::TrtcEngineStateError>().has_value()) << out->errorMessage();
        EXPECT_EQ(out->errorMessage(), c.message);
    }
    // After an explicit selection a refused follow-default switch is ignored.
    trtc::test::clearFailures();
    // The same refusal is an error when following the default is the whole request, as in the
    // table above. Here spk-2 is already selected when following is switched off, so the result is
    // a normal false.
    trtc::test::failCall("TXDeviceManager.enableFollowingDefaultAudioDevice", -1);
    auto out = run(engine->setSpeakerDevice(std::string("spk-2")));
    ASSERT_FALSE(out->error) << out->errorMessage();
    EXPECT_FALSE(*out->value);
}

TEST_F(TrtcEngineSpeakerTest, DeviceNamesByIdAndType) {
    struct Case {
        const char* name;
        // Held as a function so that the lookup is created inside the loop, after the engine is
        // initialized and the call log cleared, and not while the table is built.
        std::function<QCoro::Task<std::optional<std::string>>()> lookup;
        std::optional<std::string> result;
        // False for an empty id and for "rear": these give null without a look at the device
        // lists.
        bool asksSdk;
        const char* logLine;
    };
    // Null covers several outcomes that are not errors: an unknown id, an id of another device
    // type, and a listed device whose name is empty, as with spk-3. An id that is not found is
    // logged; for the others no log line is required.
    const Case cases[] = {
        {"speaker", [&] { return engine->getSpeakerDeviceName("spk-2"); }, "Headphones", true,
         "TrtcEngineNative.getSpeakerDeviceName: deviceId=spk-2"},
        {"speaker with an empty name", [&] { return engine->getSpeakerDeviceName("spk-3"); }, std::nullopt, true, ""},
        {"unknown speaker", [&] { return engine->getSpeakerDeviceName("spk-9"); }, std::nullopt, true,
         "TrtcEngineNative.getSpeakerDeviceName: device not found, deviceId=spk-9"},
        {"microphone", [&] { return engine->getMicrophoneDeviceName("mic-1"); }, "Desk mic", true,
         "TrtcEngineNative.getMicrophoneDeviceName: deviceId=mic-1"},
        {"a speaker's id is no microphone", [&] { return engine->getMicrophoneDeviceName("spk-2"); }, std::nullopt,
         true, "TrtcEngineNative.getMicrophoneDeviceName: device not found, deviceId=spk-2"},
        {"camera", [&] { return engine->getCameraDeviceName("cam-1"); }, "USB camera", true,
         "TrtcEngineNative.getCameraDeviceName: deviceId=cam-1"},
        {"unknown camera", [&] { return engine->getCameraDeviceName("cam-9"); }, std::nullopt, true,
         "TrtcEngineNative.getCameraDeviceName: device not found, deviceId=cam-9"},
        {"mobile pseudo-id", [&] { return engine->getSpeakerDeviceName("rear"); }, std::nullopt, false, ""},
        {"empty id", [&] { return engine->getCameraDeviceName(""); }, std::nullopt, false, ""},
    };
    initialized();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trtc::test::clearCallLog();
        auto out = run(c.lookup());
        ASSERT_FALSE(out->error) << out->errorMessage();
        // The value is itself optional, so the outer dereference takes the task's result and a
        // null name is compared as an ordinary value.
        EXPECT_EQ(*out->value, c.result);
        EXPECT_EQ(!trtc::test::callLog().empty(), c.asksSdk);
        if (*c.logLine) EXPECT_TRUE(log.has(c.logLine)) << testing::PrintToString(log.messages());
    }
}

// Nothing is initialized here. These operations depend on the device manager, so their message
// names it and not the cloud.
TEST_F(TrtcEngineSpeakerTest, OperationsNeedTheDeviceManager) {
    auto out = run(engine->setSpeakerDevice(std::nullopt));
    EXPECT_EQ(out->errorMessage(), "DeviceManager is not initialized");
    auto name = run(engine->getSpeakerDeviceName("spk-1"));
    EXPECT_EQ(name->errorMessage(), "DeviceManager is not initialized");
    auto state = run(engine->getAudioOutputLogState());
    EXPECT_EQ(state->errorMessage(), "DeviceManager is not initialized");
}

TEST(HiddenAudioDeviceName, OnlyTheVirtualDeviceIsHidden) {
    struct Case {
        std::optional<std::string> name;
        bool hidden;
    };
    // Blanks around the name and letter case are ignored. The name must begin with the device's
    // name and then end or go on with white space: "TRTC Audio Device 2" is hidden, "TRTC Audio
    // Devices" is not, and neither is a name with a word in front.
    const Case cases[] = {
        {"TRTC Audio Device", true},
        {"  TRTC Audio Device  ", true},
        {"TRTC Audio Device 2", true},
        {"trtc audio device\t(loopback)", true},
        {"TRTC Audio Devices", false},
        {"My TRTC Audio Device", false},
        {"", false},
        {std::nullopt, false},
        {"Built-in Speaker", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.value_or("null"));
        EXPECT_EQ(app::isHiddenAudioDeviceName(c.name), c.hidden);
    }
}

TEST_F(TrtcEngineSpeakerTest, AudioOutputStateWithoutAndWithASavedVolume) {
    initialized();
    // Values that differ from a fresh state, so the report has to come from the device and not
    // from defaults.
    sdkDevices().setCurrentDevice(TXMediaDeviceType::speaker, "spk-2");
    sdkDevices().setCurrentDeviceVolume(TXMediaDeviceType::speaker, 30);
    sdkDevices().setCurrentDeviceMute(TXMediaDeviceType::speaker, true);
    auto state = run(engine->getAudioOutputLogState());
    ASSERT_FALSE(state->error) << state->errorMessage();
    // Without a saved volume the report ends at the override flag, and the keys for the saved
    // volume and the virtual device are absent, not null.
    EXPECT_EQ((*state->value)->dump(),
              R"({"platform":"macos","outputDeviceId":"spk-2","outputDeviceName":"Headphones","deviceVolume":30,)"
              R"("deviceMuted":true,"screenShareVolumeOverride":false})");
    // The host is not asked for a volume while no override is active, and reading the state writes
    // nothing to the log.
    EXPECT_THAT(speakerVolumes->calls, IsEmpty());
    EXPECT_THAT(log.messages(), IsEmpty());

    // A loop-back start saves the volume; the host reports the virtual device's.
    auto start = run(engine->startSystemAudioLoopbackNativeOnly(std::nullopt));
    ASSERT_FALSE(start->error) << start->errorMessage();
    // Lets the work queued by the start finish, so the state is read after the volumes have
    // settled.
    window.scheduler.runUntilIdle();
    state = run(engine->getAudioOutputLogState());
    ASSERT_FALSE(state->error) << state->errorMessage();
    // The volume of 30 set above is now the saved one, the speaker itself stands at 100, and the
    // virtual device reports 30. The mute flag stays as it was.
    EXPECT_EQ((*state->value)->dump(),
              R"({"platform":"macos","outputDeviceId":"spk-2","outputDeviceName":"Headphones","deviceVolume":100,)"
              R"("deviceMuted":true,"screenShareVolumeOverride":true,"preScreenShareDeviceVolume":30,)"
              R"("virtualOutputDeviceId":"virt-1","virtualOutputDeviceVolume":30})");

    // The host cannot tell: the volume is null and the state still comes.
    speakerVolumes->failure = "Unknown audio device.";
    state = run(engine->getAudioOutputLogState());
    ASSERT_FALSE(state->error) << state->errorMessage();
    EXPECT_TRUE((*state->value)->at("virtualOutputDeviceVolume").is_null());
}

TEST_F(TrtcEngineSpeakerTest, AnSdkVolumeOutOfRangeIsNull) {
    initialized();
    // The forced -1 is returned as if it were the volume. It lies outside the valid range, so it
    // is reported as null and not as a number.
    trtc::test::failCall("TXDeviceManager.getCurrentDeviceVolume", -1);
    auto state = run(engine->getAudioOutputLogState());
    ASSERT_FALSE(state->error) << state->errorMessage();
    EXPECT_TRUE((*state->value)->at("deviceVolume").is_null());
    // Six keys is the full report without an override, which shows that the unreadable volume
    // keeps its key.
    EXPECT_EQ((*state->value)->size(), 6u);
}

}  // namespace
