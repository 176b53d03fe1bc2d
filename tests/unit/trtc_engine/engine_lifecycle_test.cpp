// The engine's life over the SDK stand-in: what initialize calls in which
// order, entering and leaving a room with every outcome and the statuses a
// listener sees, and destroy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using namespace std::chrono_literals;
using app::TrtcEngineExternalAudioMode;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using trtcenginetest::EngineTest;

using TrtcEngineLifecycleTest = EngineTest;

// Compares what the engine does with exact text: the SDK's call log, the status lines a listener
// records, and the log messages. An operation is started in the window's context and due work
// runs; waits then pass only when a test advances the virtual clock, so a timeout can be checked
// to the millisecond. initialized() and inRoom() empty the three records before returning, so
// later expectations cover just the step under test. The table tests for entering and leaving a
// room rebuild the fixture for each row, and a script for the SDK's answer must be set after that
// rebuild, because SetUp resets the SDK.
const std::vector<std::string> kInitializeHead = {
    "registerListener {}",
    R"(setLocalRenderParams {"rotation":0,"fillMode":1,"mirrorType":1})",
    R"(setVideoEncoderMirror {"mirror":false})",
    R"(callExperimentalAPI {"api":"setAudioQualityEx","params":{"systemVolumeType":1}})",
    R"(callExperimentalAPI {"api":"setAudioQualityEx","params":{"audioScene":8}})",
};
// Expected between the head and the volume evaluation, and just for the loopback mode, so it is
// kept apart from the common list.
const char* const kMicExclusion =
    R"(callExperimentalAPI {"api":"setMicExcludeOtherAppAudioEnabled","params":{"mic_exclude_other_app_audio_enabled":1}})";
// The last call initialize makes in either mode. The text is compared as a whole, so a changed
// argument or key order fails the test too.
const char* const kVolumeEvaluation =
    R"(enableAudioVolumeEvaluation {"enable":true,"interval":300,"enableVadDetection":false,"enablePitchCalculation":false,"enableSpectrumCalculation":false})";

// Each mode needs an engine of its own, because an engine that is already initialized makes no SDK
// calls on a second initialize.
TEST_F(TrtcEngineLifecycleTest, InitializeCallsTheSdkInOrderAndExcludesOtherAppsOnlyForLoopback) {
    struct Case {
        TrtcEngineExternalAudioMode mode;
        bool micExclusion;
    };
    for (const Case c : {Case{TrtcEngineExternalAudioMode::systemAudioLoopback, true},
                         Case{TrtcEngineExternalAudioMode::bgm, false}}) {
        SCOPED_TRACE(app::toString(c.mode));
        // The whole call log is compared below, so the calls of the previous row must be gone
        // before the next engine starts.
        trtc::test::reset();
        // This engine replaces the one from SetUp. It has no listener registered and an empty
        // permissions pointer, and initialize has to succeed with both.
        engine = std::make_shared<app::TrtcEngineNative>(1, app::TrtcEngineServices{&window.ctx, &log.logger, {}});
        auto out = run(engine->initialize(c.mode));
        ASSERT_FALSE(out->error) << out->errorMessage();
        std::vector<std::string> expected = kInitializeHead;
        // Loopback therefore expects 5 + 1 + 1 = 7 calls, and bgm expects 5 + 1 = 6.
        if (c.micExclusion) expected.emplace_back(kMicExclusion);
        expected.emplace_back(kVolumeEvaluation);
        EXPECT_THAT(sdkCalls(), ElementsAreArray(expected));
        EXPECT_EQ(engine->externalAudioMode(), c.mode);
    }
}

// The match covers the complete log in order, so adding, dropping or moving a message in
// initialize means changing this list. The engine is fresh from SetUp and nothing else has logged
// yet.
TEST_F(TrtcEngineLifecycleTest, InitializeLogsEachStep) {
    run(engine->initialize(TrtcEngineExternalAudioMode::systemAudioLoopback));
    EXPECT_THAT(log.messages(),
                ElementsAre("TrtcEngineNative.initialize: starting, externalAudioMode=systemAudioLoopback",
                            "TrtcEngineNative.initialize: getting TRTCCloud shared instance",
                            "TrtcEngineNative.initialize: listener registered",
                            "TRTC native: set local render params to mirror + fit for desktop platforms",
                            "TrtcEngineNative._setAudioQualityEx: params={systemVolumeType: 1}",
                            "TRTC native: set system volume type to media",
                            "TrtcEngineNative._setAudioQualityEx: params={audioScene: 8}",
                            "TRTC native: enabling mic exclude other app audio",
                            "TrtcEngineNative._setMicExcludeOtherAppAudioEnabled: enabled=true",
                            "TRTC native: enabled audio volume evaluation",
                            "TRTC native: TrtcEngineNative.initialize: completed"));
}

// The mode is stored even though the rest is skipped. The empty call log also rules out the
// microphone exclusion call that a first initialize in loopback mode would make.
TEST_F(TrtcEngineLifecycleTest, ASecondInitializeOnlyTakesTheNewModeAndCallsNothing) {
    initialized(TrtcEngineExternalAudioMode::bgm);
    auto out = run(engine->initialize(TrtcEngineExternalAudioMode::systemAudioLoopback));
    EXPECT_FALSE(out->error);
    EXPECT_THAT(sdkCalls(), IsEmpty());
    EXPECT_EQ(engine->externalAudioMode(), TrtcEngineExternalAudioMode::systemAudioLoopback);
    EXPECT_TRUE(log.has("TrtcEngineNative.initialize: already initialized, skipping"));
}

TEST_F(TrtcEngineLifecycleTest, FailedOptionalSettingsAreLoggedAndInitializeGoesOn) {
    // The failure is set by call name, so it hits the three extended calls alike. Loopback mode is
    // used because bgm makes only two of them.
    trtc::test::failCall("callExperimentalAPI", -1);
    auto out = run(engine->initialize(TrtcEngineExternalAudioMode::systemAudioLoopback));
    EXPECT_FALSE(out->error) << out->errorMessage();
    EXPECT_TRUE(log.has("TrtcEngineNative._setAudioQualityEx: failed, params={systemVolumeType: 1}"));
    EXPECT_TRUE(log.has("TrtcEngineNative._setAudioQualityEx: failed, params={audioScene: 8}"));
    EXPECT_TRUE(log.has("TrtcEngineNative._setMicExcludeOtherAppAudioEnabled: failed, enabled=true"));
    EXPECT_TRUE(log.has("TRTC native: TrtcEngineNative.initialize: completed"));
}

// Each row scripts one answer of the SDK and gives the time, the error text and the listener's
// view that must follow. A failure has to reach the caller as an error and the listener as a final
// disconnected.
TEST_F(TrtcEngineLifecycleTest, EnterRoomOutcomesAndTheStatusesAListenerSees) {
    struct Case {
        const char* name;
        trtc::test::EnterRoomScript script;
        std::chrono::milliseconds wait;  // virtual time until the outcome
        const char* error;               // "" for success
        std::vector<std::string> heard;
    };
    // Builds the SDK's script for one row. With an error code set and answer false, the failure
    // arrives through the error callback; with neither a code nor an answer, nothing arrives and
    // the engine's own timeout decides.
    auto script = [](std::optional<int> result, std::optional<int> errorCode, std::string message, bool answer) {
        trtc::test::EnterRoomScript s;
        // Matches the 300ms wait of the first four rows. The last row gets no answer, so this
        // delay plays no part there and its wait is the engine's 10 s limit.
        s.delayMs = 300;
        s.result = result;
        s.errorCode = errorCode;
        s.errorMessage = std::move(message);
        s.answer = answer;
        return s;
    };
    // An answer without a scripted result counts as a successful entry. An SDK error with an empty
    // message still gives the caller a text, built from the code: -3316 becomes "TRTC error code
    // -3316".
    const Case cases[] = {
        {"entered", script(std::nullopt, std::nullopt, "", true), 300ms, "",
         {"onConnectionStatusChanged(connecting)", "onConnectionStatusChanged(connected)"}},
        // The permanent listener's disconnected comes before the failure path's.
        {"negative result", script(-1, std::nullopt, "", true), 300ms, "Failed to enter room: -1",
         {"onConnectionStatusChanged(connecting)", "onConnectionStatusChanged(disconnected)",
          "onConnectionStatusChanged(disconnected)"}},
        {"SDK error with a message", script(std::nullopt, -3301, "room is full", false), 300ms, "room is full",
         {"onConnectionStatusChanged(connecting)", "onError(roomEnterFail, -3301)",
          "onConnectionStatusChanged(disconnected)"}},
        {"SDK error without a message", script(std::nullopt, -3316, "", false), 300ms, "TRTC error code -3316",
         {"onConnectionStatusChanged(connecting)", "onError(enterRoomParamNull, -3316)",
          "onConnectionStatusChanged(disconnected)"}},
        {"no answer", script(std::nullopt, std::nullopt, "", false), 10000ms, "Timed out while entering TRTC room",
         {"onConnectionStatusChanged(connecting)", "onConnectionStatusChanged(disconnected)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp has already run once before the test body, so the old engine is torn down first.
        // The window is not rebuilt: virtual time runs on from row to row, which is why the waits
        // are relative.
        TearDown();
        SetUp();
        initialized();
        // Has to come after SetUp, which resets the SDK, and before enterRoom, which triggers the
        // scripted answer.
        trtc::test::scriptEnterRoom(c.script);
        // Uses start and not run, since run fails the test when the operation is still waiting on
        // return.
        auto out = start(engine->enterRoom(std::string("pmk"), "r1", "me", "sig"));
        // Stops one millisecond short, at 299 ms or 9999 ms, so that an outcome that comes too
        // early is caught as well as one that comes too late.
        advance(c.wait - 1ms);
        EXPECT_FALSE(out->done) << "settled before its time";
        advance(1ms);
        ASSERT_TRUE(out->done);
        // Tests the first character: the empty string of the success row is false here, and a
        // non-empty error text is true.
        if (*c.error) {
            EXPECT_EQ(out->errorMessage(), c.error);
            // The timeout and the SDK's own errors share this one type, so a caller can handle
            // them in the same way.
            EXPECT_TRUE(out->errorAs<app::TrtcEngineStateError>());
            EXPECT_TRUE(log.has("TrtcEngineNative.enterRoom: failed, notifying disconnected"));
        } else {
            EXPECT_FALSE(out->error) << out->errorMessage();
            EXPECT_TRUE(log.has("TrtcEngineNative.enterRoom: successfully entered room"));
        }
        EXPECT_EQ(engine->inRoom(), !*c.error);
        EXPECT_THAT(heard, ElementsAreArray(c.heard));
        // The temporary listener is gone again in every outcome.
        const auto calls = sdkCalls();
        // Calling back() on an empty vector is undefined, so the test has to stop here if nothing
        // was called.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "unregisterListener {}");
    }
}

TEST_F(TrtcEngineLifecycleTest, EnterRoomSendsTheRoomParametersAfterAutomaticReceiving) {
    initialized();
    // Due work runs but the clock does not move, so the operation is still waiting for its answer
    // when the calls are read. That is why the list has no unregisterListener at its end. The
    // string room id goes into strRoomId while roomId stays 0, and the missing private map key is
    // sent as an empty string.
    start(engine->enterRoom(std::nullopt, "room-42", "u1", "sig-1"));
    EXPECT_THAT(sdkCalls(),
                ElementsAre("registerListener {}",
                            R"(setDefaultStreamRecvMode {"autoRecvAudio":true,"autoRecvVideo":true})",
                            R"(enterRoom {"sdkAppId":1400000001,"userId":"u1","userSig":"sig-1","roomId":0,)"
                            R"("strRoomId":"room-42","role":20,"streamId":"","userDefineRecordId":"",)"
                            R"("privateMapKey":"","businessInfo":"","scene":0})"));
    EXPECT_TRUE(log.has("TrtcEngineNative.enterRoom: roomId=room-42, userId=u1, hasPrivateMapKey=false"));
    EXPECT_TRUE(log.has("TrtcEngineNative.enterRoom: waiting for enter room result (timeout: 10s)"));
}

// The check for an initialized SDK comes before the connecting status and before the temporary
// listener, so a listener never sees an attempt that could not begin.
TEST_F(TrtcEngineLifecycleTest, EnterRoomBeforeInitializeFailsWithoutAnnouncing) {
    auto out = run(engine->enterRoom(std::nullopt, "r1", "me", "sig"));
    EXPECT_EQ(out->errorMessage(), "TRTCCloud is not initialized");
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_THAT(sdkCalls(), IsEmpty());
}

// Leaving succeeds in each of these cases, even when the SDK stays silent. What differs is how
// long it takes and how often the listener hears disconnected.
TEST_F(TrtcEngineLifecycleTest, LeaveRoomOutcomes) {
    struct Case {
        const char* name;
        bool entered;
        bool sdkAnswers;
        // Zero means that the operation finishes in the due work that start runs, with no time
        // passing.
        std::chrono::milliseconds wait;
        std::vector<std::string> calls;
        std::vector<std::string> heard;
    };
    // Without a room the SDK is not called, yet disconnected is still announced. An unanswered
    // exit is given up after 5 s, and then just the announcement at the end of leaveRoom remains.
    const Case cases[] = {
        {"never entered", false, true, 0ms, {}, {"onConnectionStatusChanged(disconnected)"}},
        // Once from the SDK's exit callback, once at the end of leaveRoom.
        {"answered", true, true, 0ms, {"registerListener {}", "exitRoom {}", "unregisterListener {}"},
         {"onConnectionStatusChanged(disconnected)", "onConnectionStatusChanged(disconnected)"}},
        {"unanswered", true, false, 5000ms, {"registerListener {}", "exitRoom {}", "unregisterListener {}"},
         {"onConnectionStatusChanged(disconnected)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // inRoom() initializes the engine itself, so just one of the two helpers may run for a
        // row.
        if (c.entered)
            inRoom();
        else
            initialized();
        trtc::test::scriptExitRoom(0, c.sdkAnswers);
        auto out = start(engine->leaveRoom());
        // Rows with no wait skip this, as 0 - 1 ms would ask the clock to go backwards.
        if (c.wait > 0ms) {
            advance(c.wait - 1ms);
            EXPECT_FALSE(out->done);
            advance(1ms);
        }
        ASSERT_TRUE(out->done);
        EXPECT_FALSE(out->error) << out->errorMessage();
        EXPECT_FALSE(engine->inRoom());
        EXPECT_THAT(sdkCalls(), ElementsAreArray(c.calls));
        EXPECT_THAT(heard, ElementsAreArray(c.heard));
    }
}

TEST_F(TrtcEngineLifecycleTest, DestroyInsideARoomLeavesSilentlyAndNothingReachesListenersAfterwards) {
    inRoom();
    // An event already on its way when the engine goes.
    trtc::test::injectEvent(trtc::TRTCCloudListener::onConnectionLost, trtc::Json::object());
    // The injected event has not been delivered yet, because the scheduler has not run since.
    // Destroy has to keep it from the listener.
    auto out = run(engine->destroy());
    ASSERT_FALSE(out->error) << out->errorMessage();
    // The listener is unregistered before exitRoom, so the exit callback, which announces
    // disconnected during leaveRoom, no longer reaches the engine's listeners.
    EXPECT_THAT(sdkCalls(), ElementsAre("stopSystemAudioLoopback {}", "unregisterListener {}", "exitRoom {}",
                                        "destroySharedInstance {}"));
    EXPECT_THAT(log.messages(), ElementsAre("TrtcEngineNative.destroy: starting",
                                            "TrtcEngineNative.destroy: system audio loopback stopped",
                                            "TrtcEngineNative.destroy: listener unregistered",
                                            "TrtcEngineNative.destroy: listener cleared",
                                            "TrtcEngineNative.destroy: TRTCCloud shared instance destroyed",
                                            "TrtcEngineNative.destroy: completed"));
    // Longer than both the 10 s limit for entering and the 5 s limit for leaving, so a timer left
    // behind by the engine would have shown itself by then.
    advance(20s);
    EXPECT_THAT(heard, IsEmpty());
    EXPECT_FALSE(engine->inRoom());

    // A new instance of another holder reports to its own listeners only.
    trtc::TRTCCloud::sharedInstance();
    trtc::test::injectEvent(trtc::TRTCCloudListener::onConnectionLost, trtc::Json::object());
    advance(1s);
    EXPECT_THAT(heard, IsEmpty());

    // The engine does not reach for the destroyed instance again.
    trtc::test::clearCallLog();
    // The two messages differ because starting the microphone needs the device manager first,
    // while stopping the camera goes straight to the cloud object. Both have been given up by
    // destroy.
    auto audio = run(engine->startLocalAudio(std::nullopt));
    EXPECT_EQ(audio->errorMessage(), "DeviceManager is not initialized");
    auto video = run(engine->stopLocalVideo());
    EXPECT_EQ(video->errorMessage(), "TRTCCloud is not initialized");
    // A repeated destroy has to complete as well; the check below then covers it together with the
    // two failed operations.
    run(engine->destroy());
    EXPECT_THAT(sdkCalls(), IsEmpty());
}

// The loopback message is logged although no SDK call was made, so the call log and not the
// message shows whether the SDK was reached. The lines about the listener and the shared instance
// are absent.
TEST_F(TrtcEngineLifecycleTest, DestroyWithoutInitializeOnlyLogs) {
    auto out = run(engine->destroy());
    EXPECT_FALSE(out->error);
    EXPECT_THAT(sdkCalls(), IsEmpty());
    EXPECT_THAT(log.messages(), ElementsAre("TrtcEngineNative.destroy: starting",
                                            "TrtcEngineNative.destroy: system audio loopback stopped",
                                            "TrtcEngineNative.destroy: completed"));
}

TEST_F(TrtcEngineLifecycleTest, ARecordRegisteredTwiceHearsTwiceUntilUnregisteredOnce) {
    initialized();
    // SetUp has registered the same record already, so from here on the engine holds it twice and
    // one event is heard two times.
    engine->registerListener(listener);
    trtc::test::injectEvent(trtc::TRTCCloudListener::onTryToReconnect, trtc::Json::object());
    window.scheduler.runUntilIdle();
    EXPECT_THAT(heard, ElementsAre("onConnectionStatusChanged(reconnecting)", "onConnectionStatusChanged(reconnecting)"));
    heard.clear();
    // Takes away one of the two entries and leaves the other, so the recovery event below is heard
    // exactly once.
    engine->unregisterListener(listener);
    trtc::test::injectEvent(trtc::TRTCCloudListener::onConnectionRecovery, trtc::Json::object());
    window.scheduler.runUntilIdle();
    EXPECT_THAT(heard, ElementsAre("onConnectionStatusChanged(connected)"));
}

}  // namespace
