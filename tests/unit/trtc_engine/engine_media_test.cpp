// Local and remote media, audio processing, virtual background and the
// stream-profile operations: the SDK calls each makes, with their arguments
// and extended-call texts, and how they fail before initialize.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace {

using app::TrtcVideoSource;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using trtc::TXMediaDeviceType;
using trtcenginetest::EngineTest;

// Runs media operations against a fixed set of microphones and cameras and compares the SDK calls
// as whole ordered lists. The table tests rebuild the fixture for each row, so that a device,
// profile or strategy set by one row cannot reach the next. A row holds its operation as a
// function that starts it when called, which happens after the rebuild. Most tests initialize
// first, which also empties the call log; the others use the bare engine to show what fails, what
// is just logged and which settings are kept for later.
class TrtcEngineMediaTest : public EngineTest {
protected:
    void SetUp() override {
        // Has to come first, because it resets the SDK and the device lists set below must outlast
        // that.
        EngineTest::SetUp();
        // The order matters: mic-1 is first in the list and is therefore the one chosen when a
        // requested microphone is gone.
        trtc::test::setDevices(TXMediaDeviceType::mic, {{"mic-1", "Desk mic"}, {"mic-2", "Headset"}});
        trtc::test::setDevices(TXMediaDeviceType::camera, {{"cam-1", "Built-in"}, {"cam-2", "USB camera"}});
    }
};

// The encoder settings of the untouched main profile, 480 by 300 at 15 frames and bitrate 300. The
// engine sends them before it starts the local preview, so the camera rows share this text.
const char* const kMainEncode =
    R"(callExperimentalAPI {"api":"setVideoEncodeParamEx","params":{"videoWidth":480,"videoHeight":300,"videoFps":15,"videoBitrate":300,"streamType":0,"codecType":1}})";

// The call lists are exact, so an operation that makes one call too many fails as surely as one
// that leaves a call out.
TEST_F(TrtcEngineMediaTest, EachOperationMakesItsSdkCalls) {
    struct Case {
        const char* name;
        // The lambda reads the engine member when it is called. That matters because the loop
        // replaces the engine after the table has been built.
        std::function<QCoro::Task<void>()> operation;
        std::vector<std::string> calls;
        // Empty when the row does not check the log, which the loop tests by the first character.
        const char* logLine;
    };
    // Varies just the blur level, which is rounded and kept within 1 to 3: 0.2 is sent as 1, 1.5
    // as 2, 3.0 as 3 and 7 as 3.
    auto background = [](double blur) {
        return app::TrtcVirtualBackgroundOptions{app::TrtcVirtualBackgroundType::image, "/tmp/bg.png", blur};
    };
    // Camera video uses stream type 0 and screen share uses 2. The id "rear" picks the back camera
    // without selecting a device, while a desktop id is selected first. A profile without a
    // bitrate keeps the stored 300, and a width of 1366.5 is cut to 1366, not rounded. Changing
    // the encoder strategy sends the main and the sub profile again, each with the new codecType.
    const Case cases[] = {
        {"camera by desktop id", [&] { return engine->startLocalVideo(std::string("cam-2"), 7); },
         {R"(TXDeviceManager.setCurrentDevice {"type":2,"deviceId":"cam-2"})", kMainEncode,
          R"(startLocalPreview {"frontCamera":true,"viewId":7})"},
         "TrtcEngineNative.startLocalVideo: viewId=7, deviceId=cam-2"},
        {"rear camera", [&] { return engine->startLocalVideo(std::string("rear"), 7); },
         {kMainEncode, R"(startLocalPreview {"frontCamera":false,"viewId":7})"}, ""},
        {"camera the SDK has current", [&] { return engine->startLocalVideo(std::nullopt, 7); },
         {kMainEncode, R"(startLocalPreview {"frontCamera":true,"viewId":7})"},
         "TrtcEngineNative.startLocalVideo: viewId=7, deviceId=null"},
        // A camera the SDK does not list is only logged.
        {"unknown camera", [&] { return engine->startLocalVideo(std::string("cam-9"), 7); },
         {R"(TXDeviceManager.setCurrentDevice {"type":2,"deviceId":"cam-9"})", kMainEncode,
          R"(startLocalPreview {"frontCamera":true,"viewId":7})"},
         "TrtcEngineNative.startLocalVideo: failed to set current camera device, result=-1"},
        {"stop camera", [&] { return engine->stopLocalVideo(); }, {"stopLocalPreview {}"},
         "TrtcEngineNative.stopLocalVideo"},
        {"move preview", [&] { return engine->updateLocalVideo(9); }, {R"(updateLocalView {"viewId":9})"},
         "TrtcEngineNative.updateLocalVideo: viewId=9"},
        {"remote camera", [&] { return engine->startRemoteVideo("t1", TrtcVideoSource::camera, 5); },
         {R"(setRemoteRenderParams {"rotation":0,"fillMode":1,"mirrorType":0,"userId":"t1","streamType":0})",
          R"(startRemoteView {"userId":"t1","streamType":0,"viewId":5})"},
         "TrtcEngineNative.startRemoteVideo: userId=t1, source=camera, viewId=5"},
        {"remote screen share", [&] { return engine->startRemoteVideo("t1", TrtcVideoSource::screenShare, 6); },
         {R"(startRemoteView {"userId":"t1","streamType":2,"viewId":6})"}, ""},
        {"stop remote screen share", [&] { return engine->stopRemoteVideo("t1", TrtcVideoSource::screenShare); },
         {R"(stopRemoteView {"userId":"t1","streamType":2})"},
         "TrtcEngineNative.stopRemoteVideo: userId=t1, source=screenShare"},
        {"stop remote camera", [&] { return engine->stopRemoteVideo("t1", TrtcVideoSource::camera); },
         {R"(stopRemoteView {"userId":"t1","streamType":0})"}, ""},
        {"stop microphone", [&] { return engine->stopLocalAudio(); }, {"stopLocalAudio {}"},
         "TrtcEngineNative.stopLocalAudio"},
        {"noise suppression on", [&] { return engine->startAcousticNoiseSuppression(); },
         {R"(callExperimentalAPI {"api":"enableAudioANS","params":{"enable":1}})"},
         "TrtcEngineNative._enableAudioANS: enabled=true"},
        {"noise suppression off", [&] { return engine->stopAcousticNoiseSuppression(); },
         {R"(callExperimentalAPI {"api":"enableAudioANS","params":{"enable":0}})"},
         "TrtcEngineNative.stopAcousticNoiseSuppression"},
        {"gain control on", [&] { return engine->startAcousticGainControl(); },
         {R"(callExperimentalAPI {"api":"enableAudioAGC","params":{"enable":1}})"},
         "TrtcEngineNative._enableAudioAGC: enabled=true"},
        {"gain control off", [&] { return engine->stopAcousticGainControl(); },
         {R"(callExperimentalAPI {"api":"enableAudioAGC","params":{"enable":0}})"}, ""},
        {"echo cancellation on", [&] { return engine->startAcousticEchoCancellation(); },
         {R"(callExperimentalAPI {"api":"enableAudioAEC","params":{"enable":1}})"},
         "TrtcEngineNative.startAcousticEchoCancellation"},
        {"echo cancellation off", [&] { return engine->stopAcousticEchoCancellation(); },
         {R"(callExperimentalAPI {"api":"enableAudioAEC","params":{"enable":0}})"},
         "TrtcEngineNative._enableAudioAEC: enabled=false"},
        {"virtual background", [&] { return engine->startVirtualBackground(background(3.0)); },
         {R"(callExperimentalAPI {"api":"enableVirtualBackground","params":{"enable":1,"backgroundType":2,"imagePath":"/tmp/bg.png","blurLevel":3}})"},
         "TrtcEngineNative.startVirtualBackground: type=image, src=/tmp/bg.png"},
        {"blur below the range", [&] { return engine->startVirtualBackground(background(0.2)); },
         {R"(callExperimentalAPI {"api":"enableVirtualBackground","params":{"enable":1,"backgroundType":2,"imagePath":"/tmp/bg.png","blurLevel":1}})"},
         ""},
        {"blur above the range", [&] { return engine->startVirtualBackground(background(7)); },
         {R"(callExperimentalAPI {"api":"enableVirtualBackground","params":{"enable":1,"backgroundType":2,"imagePath":"/tmp/bg.png","blurLevel":3}})"},
         ""},
        {"blur rounded half up", [&] { return engine->startVirtualBackground(background(1.5)); },
         {R"(callExperimentalAPI {"api":"enableVirtualBackground","params":{"enable":1,"backgroundType":2,"imagePath":"/tmp/bg.png","blurLevel":2}})"},
         ""},
        {"no virtual background", [&] { return engine->stopVirtualBackground(); },
         {R"(callExperimentalAPI {"api":"enableVirtualBackground","params":{"enable":0}})"},
         "TrtcEngineNative.stopVirtualBackground"},
        {"decoder strategy", [&] { return engine->setDecoderStrategy(app::TrtcDecoderStrategy::forceSoftware); },
         {R"(callExperimentalAPI {"api":"setDecoderStrategy","params":{"codecType":3}})"},
         "TrtcEngineNative.setDecoderStrategy: strategy=TrtcDecoderStrategy.forceSoftware"},
        {"smooth network", [&] { return engine->setNetworkQosPreference(app::TrtcNetworkQosPreference::smooth); },
         {R"(setNetworkQosParam {"preference":1,"controlMode":1})"},
         "TrtcEngineNative.setNetworkQosPreference: preference=TrtcNetworkQosPreference.smooth"},
        {"clear network", [&] { return engine->setNetworkQosPreference(app::TrtcNetworkQosPreference::clear); },
         {R"(setNetworkQosParam {"preference":2,"controlMode":1})"}, ""},
        // The session gives no bitrate: the profile keeps its own.
        {"main profile", [&] { return engine->setMainStreamProfile({960, 540}, 20, std::nullopt); },
         {R"(callExperimentalAPI {"api":"setVideoEncodeParamEx","params":{"videoWidth":960,"videoHeight":540,"videoFps":20,"videoBitrate":300,"streamType":0,"codecType":1}})"},
         "TrtcEngineNative.setMainStreamProfile: size.width=960.0, size.height=540.0, fps=20, bitrate=null"},
        {"sub profile", [&] { return engine->setSubStreamProfile({1366.5, 768}, 8, 1111); },
         {R"(callExperimentalAPI {"api":"setVideoEncodeParamEx","params":{"videoWidth":1366,"videoHeight":768,"videoFps":8,"videoBitrate":1111,"streamType":2,"codecType":1}})"},
         "TrtcEngineNative.setSubStreamProfile: size.width=1366.5, size.height=768.0, fps=8, bitrate=1111"},
        {"encoder strategy", [&] { return engine->setEncoderStrategy(app::TrtcEncoderStrategy::preferSoftware); },
         {R"(callExperimentalAPI {"api":"setVideoEncodeParamEx","params":{"videoWidth":480,"videoHeight":300,"videoFps":15,"videoBitrate":300,"streamType":0,"codecType":0}})",
          R"(callExperimentalAPI {"api":"setVideoEncodeParamEx","params":{"videoWidth":1280,"videoHeight":720,"videoFps":10,"videoBitrate":900,"streamType":2,"codecType":0}})"},
         "TrtcEngineNative.setEncoderStrategy: strategy=TrtcEncoderStrategy.preferSoftware"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already set the fixture up for the test, so the old engine goes before
        // the next one is built.
        TearDown();
        SetUp();
        // Forgets the calls and messages of initialize, which would otherwise come first in the
        // exact list below.
        initialized();
        auto out = run(c.operation());
        EXPECT_FALSE(out->error) << out->errorMessage();
        EXPECT_THAT(sdkCalls(), ElementsAreArray(c.calls));
        if (*c.logLine) EXPECT_TRUE(log.has(c.logLine)) << testing::PrintToString(log.messages());
    }
}

// The operation's result tells whether the requested microphone was missing and the fallback was
// taken. Audio is started in each row, even when there is no microphone to select.
TEST_F(TrtcEngineMediaTest, StartLocalAudioSelectsTheMicrophoneOrFallsBackToTheFirstListed) {
    struct Case {
        const char* name;
        std::optional<std::string> deviceId;
        // True removes the microphones that SetUp has listed, which leaves the fallback with
        // nothing to choose.
        bool emptyList;
        bool expected;
        std::vector<std::string> calls;
        // A message that must be among the warnings, or empty when the row does not check them.
        const char* warning;
    };
    // Expected twice when the microphone is gone: one read looks for the requested id, and a
    // second one finds the first listed device to use in its place.
    const std::string list = R"(TXDeviceManager.getDevicesList {"type":0})";
    const std::string start = R"(startLocalAudio {"quality":1})";
    // Following the system default is switched off once a listed microphone has been selected, and
    // on when the id is null, empty or "earpiece". The two rows with a missing microphone leave
    // that setting alone. For mic-9 the first listed device, mic-1, is selected and the result is
    // true.
    const Case cases[] = {
        {"listed", std::string("mic-2"), false, false,
         {list, R"(TXDeviceManager.setCurrentDevice {"type":0,"deviceId":"mic-2"})",
          R"(TXDeviceManager.enableFollowingDefaultAudioDevice {"type":0,"enable":false})", start},
         ""},
        {"gone", std::string("mic-9"), false, true,
         {list, list, R"(TXDeviceManager.setCurrentDevice {"type":0,"deviceId":"mic-1"})", start},
         "TrtcEngineNative.startLocalAudio: mic device not found, falling back to default, deviceId=mic-9"},
        {"gone, and no microphone at all", std::string("mic-9"), true, true, {list, list, start},
         "_setCurrentDeviceToDefault: no device found for TXMediaDeviceType.mic"},
        {"system default", std::nullopt, false, false,
         {R"(TXDeviceManager.enableFollowingDefaultAudioDevice {"type":0,"enable":true})", start}, ""},
        {"empty id", std::string(""), false, false,
         {R"(TXDeviceManager.enableFollowingDefaultAudioDevice {"type":0,"enable":true})", start}, ""},
        {"mobile pseudo-id", std::string("earpiece"), false, false,
         {R"(TXDeviceManager.enableFollowingDefaultAudioDevice {"type":0,"enable":true})", start}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Comes after SetUp, which fills the list again for each row.
        if (c.emptyList) trtc::test::setDevices(TXMediaDeviceType::mic, {});
        initialized();
        auto out = run(engine->startLocalAudio(c.deviceId));
        ASSERT_FALSE(out->error) << out->errorMessage();
        // Reads the value the operation returned; the assertion above has to stop the test first
        // if it failed, as there would be no value to read.
        EXPECT_EQ(*out->value, c.expected);
        EXPECT_THAT(sdkCalls(), ElementsAreArray(c.calls));
        if (*c.warning) EXPECT_THAT(log.messagesAt(app::LogLevel::warning), testing::Contains(c.warning));
    }
}

TEST_F(TrtcEngineMediaTest, AMicrophoneTheSdkRefusesIsLoggedAndAudioStillStarts) {
    initialized();
    // Set after initialize so that it meets just the selection of mic-2, which is in the list and
    // is therefore tried.
    trtc::test::failCall("TXDeviceManager.setCurrentDevice", -5);
    auto out = run(engine->startLocalAudio(std::string("mic-2")));
    ASSERT_FALSE(out->error) << out->errorMessage();
    // A refused microphone does not count as a missing one: the list does contain mic-2, so no
    // fallback is reported and the refusal shows just in the log.
    EXPECT_FALSE(*out->value);
    EXPECT_TRUE(log.has("TrtcEngineNative.startLocalAudio: failed to set current mic device, result=-5"));
    EXPECT_TRUE(trtc::test::localAudioStarted());
}

// Operations that need the SDK's answer fail with a state error, while optional settings complete
// and at most leave a log line. Neither kind may reach the SDK or a listener.
TEST_F(TrtcEngineMediaTest, BeforeInitializeOperationsFailWithStateErrorsOrOnlyLog) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>()> operation;
        const char* error;    // "" when the operation completes
        const char* logLine;  // "" for none
    };
    // Selecting a camera by id writes its failure to the log and goes on, so the error of that row
    // comes from the preview step after it. The encoder strategy row expects neither an error nor
    // a log line.
    const Case cases[] = {
        {"camera", [&] { return engine->startLocalVideo(std::nullopt, 1); }, "TRTCCloud is not initialized", ""},
        // The camera selection only logs; the preview then fails.
        {"camera by id", [&] { return engine->startLocalVideo(std::string("cam-1"), 1); },
         "TRTCCloud is not initialized", "TrtcEngineNative.startLocalVideo: failed to set current camera device"},
        {"remote video", [&] { return engine->startRemoteVideo("t1", TrtcVideoSource::camera, 1); },
         "TRTCCloud is not initialized", ""},
        {"microphone", [&]() -> QCoro::Task<void> { return [](app::TrtcEngineNative* e) -> QCoro::Task<void> {
             // startLocalAudio returns a value and the table holds operations without one, so this
             // small coroutine awaits it and drops the result. The engine is passed as a parameter
             // and not captured: parameters are copied into the coroutine's frame, whereas
             // captures live in the temporary lambda, which may be gone when the coroutine
             // resumes.
             co_await e->startLocalAudio(std::string("mic-1"));
         }(engine.get()); },
         "DeviceManager is not initialized", ""},
        {"noise suppression off", [&] { return engine->stopAcousticNoiseSuppression(); }, "",
         "TrtcEngineNative._enableAudioANS: failed, enabled=false"},
        {"virtual background", [&] { return engine->stopVirtualBackground(); }, "TRTCCloud is not initialized", ""},
        {"decoder strategy", [&] { return engine->setDecoderStrategy(app::TrtcDecoderStrategy::preferHardware); },
         "TRTCCloud is not initialized", ""},
        {"network preference", [&] { return engine->setNetworkQosPreference(app::TrtcNetworkQosPreference::clear); },
         "TRTCCloud is not initialized", ""},
        {"encoder strategy", [&] { return engine->setEncoderStrategy(app::TrtcEncoderStrategy::preferSoftware); }, "",
         ""},
        {"background music", [&] { return engine->stopBgm(1); }, "TRTCCloud is not initialized", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // initialized() is left out on purpose here, so the engine has neither a cloud object nor
        // a device manager when the operation runs.
        auto out = run(c.operation());
        // Covers both kinds of row, because an operation that completes gives an empty message.
        EXPECT_EQ(out->errorMessage(), c.error);
        if (*c.logLine) EXPECT_TRUE(log.has(c.logLine)) << testing::PrintToString(log.messages());
        EXPECT_THAT(sdkCalls(), IsEmpty());
        EXPECT_THAT(heard, IsEmpty());
    }
}

// A profile set early must not fail or be lost: it is stored in the engine, no SDK call is made,
// and the main one is used when the camera starts.
TEST_F(TrtcEngineMediaTest, ProfilesSetBeforeInitializeAreKeptAndUsedByTheCamera) {
    run(engine->setMainStreamProfile({640, 360}, 12, std::nullopt));
    run(engine->setSubStreamProfile({1280, 712}, 10, 1105));
    EXPECT_THAT(sdkCalls(), IsEmpty());
    // The profile lists the bitrate before the frame rate, while the setter takes the frame rate
    // first: (10, 1105) is stored as 1105, 10. The main profile was given no bitrate and keeps
    // 300.
    EXPECT_EQ(engine->subStreamProfile(), (app::TrtcEngineVideoProfile{{1280, 712}, 1105, 10}));
    EXPECT_EQ(engine->mainStreamProfile(), (app::TrtcEngineVideoProfile{{640, 360}, 300, 12}));

    // Initializing must leave the stored profiles as they are, which the encoder call below shows
    // with 640 by 360 at 12 frames.
    initialized();
    run(engine->startLocalVideo(std::nullopt, 3));
    // Starting the camera sends just the main profile; the stored sub profile does not appear.
    EXPECT_THAT(sdkCalls(),
                ElementsAre(R"(callExperimentalAPI {"api":"setVideoEncodeParamEx","params":{"videoWidth":640,"videoHeight":360,"videoFps":12,"videoBitrate":300,"streamType":0,"codecType":1}})",
                            R"(startLocalPreview {"frontCamera":true,"viewId":3})"));
}

TEST_F(TrtcEngineMediaTest, AFailedEncodeCallIsLoggedAndTheOperationGoesOn) {
    initialized();
    // Set after initialize, which makes extended calls of its own, so that the failure falls on
    // the encoder call made when the camera starts.
    trtc::test::failCall("callExperimentalAPI", -1);
    auto out = run(engine->startLocalVideo(std::nullopt, 3));
    EXPECT_FALSE(out->error) << out->errorMessage();
    EXPECT_TRUE(log.has("TrtcEngineNative._setVideoEncodeParamEx: failed, params={videoWidth: 480, videoHeight: 300, "
                        "videoFps: 15, videoBitrate: 300, streamType: 0, codecType: 1}"));
    // The preview has to be running in view 3 although the encoder settings were refused, so a
    // failed encoder call does not cost the user the picture.
    EXPECT_EQ(trtc::test::localPreviewView(), 3);
}

}  // namespace
