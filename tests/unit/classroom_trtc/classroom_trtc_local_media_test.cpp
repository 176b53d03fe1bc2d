// Local media of the media room holder: refusals with their texts, screen
// sharing, microphone and camera under the media lock, device preferences,
// audio processing, virtual background and stream settings.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/utils/asset_files.h"
#include "testsupport/test_main.h"
#include "trtc_cubit_fixture.h"

namespace trtccubit {
namespace {

using trtc::TRTCCloudListener;
using Json = nlohmann::ordered_json;

// Tests start a call on the holder, let the window's scheduler run, then compare the fake SDK's
// call log, the written log lines and the holder's states. The static helpers boil the raw call
// log down to short strings, so that one comparison checks both which calls were made and their
// order. They read everything logged since the last clearCallLog(), so a test has to clear the log
// after its setup and before the step it is about.
class LocalMediaTest : public TrtcCubitTest {
protected:
    // A holder of `userType` reading the application's own texts in the
    // language `locale` is set to.
    void withCatalogTexts(app::TavrinUserType userType) {
        // The holder has to follow later changes of `locale`:
        // TurningMediaOnOutsideTheRoomIsRefusedInTheWindowsLanguage builds one holder, then
        // switches the language between cases and expects each refusal in the new one.
        makeCubit(userType, std::make_shared<app::LocaleTextLookup>(locale));
    }
    // Inside the room, the microphone turned on with a preferred device that
    // is gone: it falls back, and its reset callback holds the media lock
    // until the test completes `resetGate`.
    std::shared_ptr<testsupport::Outcome<void>> microphoneHoldingTheMediaLock() {
        // Only mic-1 is listed, so the preferred mic-gone below can't be found when the microphone
        // starts. That missing device is what triggers the reset callback.
        trtc::test::setDevices(trtc::TXMediaDeviceType::mic, {{"mic-1", "Microphone One"}});
        inRoom(false);
        // The preference goes in while the microphone is off, which merely stores it and
        // completes. The device is looked for at the microphone start, so the reset callback runs
        // there, inside the locked operation.
        auto prefer = start(cubit->updatePreferredDeviceIds(std::nullopt, "mic-gone", std::nullopt));
        EXPECT_FALSE(prefer->error) << prefer->errorMessage();
        // The gate must exist before the microphone start, since the reset callback waits on it
        // from then on. A test that never completes it leaves the returned outcome, and whatever
        // queues for the lock, unfinished.
        resetGate.emplace();
        auto mic = start(cubit->setLocalMicrophoneEnabled(true));
        // The checks are EXPECT and not ASSERT because gtest's ASSERT macros need a function
        // returning void. A failure therefore doesn't stop the helper, and callers test
        // HasFailure() before they rely on the lock being held.
        EXPECT_EQ(microphoneResets, 1);
        EXPECT_FALSE(mic->done);
        return mic;
    }
    // Leaves and releases the SDK instance, so the next holder starts afresh.
    void shutDown() {
        // Tests that build several holders in a loop call this at the end of each round. The
        // ASSERT below ends only this helper on failure, not the test that called it.
        auto out = start(cubit->shutdown());
        advance(100ms);
        ASSERT_TRUE(out->done);
    }
    // Made for designated initializers: fields left out stay false, so {.echoCancellation = true,
    // .noiseSuppression = true} means gain control and virtual background are not wanted. The
    // names have to be given in the order of declaration.
    struct Desires {
        bool echoCancellation = false;
        bool gainControl = false;
        bool noiseSuppression = false;
        bool virtualBackground = false;
    };
    // Enters the room (no media started) with these desires.
    std::shared_ptr<testsupport::Outcome<void>> enterWith(Desires d) {
        // The holder must be initialized before this. Errors aren't checked here: the outcome goes
        // back to the test, which asserts on it itself.
        auto out = start(cubit->enterRoom({.roomId = "room-1",
                                           .userId = kMe,
                                           .userSig = "sig",
                                           .acousticEchoCancellationEnabled = d.echoCancellation,
                                           .acousticGainControlEnabled = d.gainControl,
                                           .acousticNoiseSuppressionEnabled = d.noiseSuppression,
                                           .virtualBackgroundEnabled = d.virtualBackground}));
        advance(300ms);
        EXPECT_TRUE(out->done);
        return out;
    }
    // Waits in real time for work done off the window's thread (picture copies).
    bool settleAll(const std::vector<std::shared_ptr<testsupport::Outcome<void>>>& outs,
                   const std::function<bool()>& also = {}) {
        // Each poll also runs the window's scheduler, because work finished on another thread
        // still needs its continuation run there before an outcome is done. With an empty `outs`
        // all_of is true, so `also` alone decides; that serves outcomes that carry a value and
        // don't fit the vector of void ones.
        return testsupport::waitUntil([&] {
            window.scheduler.runUntilIdle();
            return std::all_of(outs.begin(), outs.end(), [](const auto& o) { return o->done; }) &&
                   (!also || also());
        });
    }
    // The extended SDK calls in order: api name and params.
    static std::vector<std::pair<std::string, Json>> experimentalCalls() {
        std::vector<std::pair<std::string, Json>> out;
        for (const auto& c : trtc::test::callsNamed("callExperimentalAPI")) {
            // The SDK takes these calls as one JSON string, so it has to be parsed a second time
            // out of the logged arguments. The last argument turns parse exceptions off: malformed
            // text gives a discarded value, which is_object() rejects, and the call is left out of
            // the list.
            const Json call = Json::parse(c.args.value("json", std::string()), nullptr, false);
            if (call.is_object()) out.emplace_back(call.value("api", std::string()), call.value("params", Json()));
        }
        return out;
    }
    // Echo cancellation, gain control and noise suppression switches: "enableAudioAEC=1".
    static std::vector<std::string> processingCalls() {
        std::vector<std::string> out;
        for (const auto& [api, params] : experimentalCalls()) {
            // Other extended calls, such as the virtual background or the decoder strategy, are
            // dropped so they can't disturb the expected lists. A call without "enable" shows up
            // as "=-1", which matches neither "=1" nor "=0".
            if (api == "enableAudioAEC" || api == "enableAudioAGC" || api == "enableAudioANS")
                out.push_back(api + "=" + std::to_string(params.value("enable", -1)));
        }
        return out;
    }
    // Camera previews with their view, camera choices and background switches.
    static std::vector<std::string> cameraCalls() {
        std::vector<std::string> out;
        // The whole call log is walked rather than callsNamed() for each name, because the order
        // between calls of different names is what the tests compare.
        for (const auto& c : trtc::test::callLog()) {
            if (c.name == "startLocalPreview") {
                // The default of -1 keeps a call without a view id apart from a preview on view 0,
                // which is what a camera start shows when no view was attached.
                out.push_back("startLocalPreview@" + std::to_string(c.args.value("viewId", std::int64_t{-1})));
            } else if (c.name == "stopLocalPreview") {
                out.push_back(c.name);
            } else if (c.name == "TXDeviceManager.setCurrentDevice" &&
                       c.args.value("type", -1) == static_cast<int>(trtc::TXMediaDeviceType::camera)) {
                out.push_back("camera device " + c.args.value("deviceId", std::string()));
            } else if (c.name == "callExperimentalAPI") {
                const Json call = Json::parse(c.args.value("json", std::string()), nullptr, false);
                if (!call.is_object() || call.value("api", std::string()) != "enableVirtualBackground") continue;
                const Json params = call.value("params", Json::object());
                // Anything but 1 counts as switching off, a missing "enable" included. There is no
                // picture to report in that case, hence the early continue.
                if (params.value("enable", 0) != 1) {
                    out.push_back("background off");
                    continue;
                }
                const QString path = QString::fromStdString(params.value("imagePath", std::string()));
                // Only the file name is kept, because the picture is copied to a path decided at
                // run time while its name stays that of the packaged asset.
                out.push_back("background on " + QFileInfo(path).fileName().toStdString());
            }
        }
        return out;
    }
    app::LocaleSettings locale;
};

// ---------------------------------------------------------------- screen share

TEST_F(LocalMediaTest, GuardianShareIsRefusedBeforeAnyLogOrEngineCall) {
    struct Case {
        app::AppLocale language;
        std::string message;
    };
    // Each language gets a holder of its own: the language is set, the guardian's holder built,
    // the room entered, and shutDown() ends the round before the next holder is made.
    for (const Case& c : {Case{app::AppLocale::zhHans, "监护人不允许开启屏幕共享"},
                          Case{app::AppLocale::en, "Screen sharing is not allowed for guardians"}}) {
        SCOPED_TRACE(c.message);
        locale.setLocaleSync(c.language);
        withCatalogTexts(app::TavrinUserType::guardian);
        inRoom(false);
        // Entering the room writes log lines, calls the engine and changes the state. All three
        // records are emptied here, so whatever they hold below can only come from the refused
        // share.
        log.records.clear();
        trtc::test::clearCallLog();
        states.clear();
        auto out = start(cubit->setLocalScreenShareEnabled(true, "77", "Loopback"));
        ASSERT_TRUE(out->done);
        const auto error = out->errorAs<app::ClassroomTrtcCubitError>();
        ASSERT_TRUE(error) << out->errorMessage();
        EXPECT_EQ(error->message(), c.message);
        // The streamed text is evaluated only when the expectation fails, which means there is at
        // least one record. front() is thus never called on an empty list.
        EXPECT_TRUE(log.records.empty()) << log.records.front().message;
        EXPECT_TRUE(trtc::test::callLog().empty());
        EXPECT_TRUE(states.empty());
        // Stopping is not a guardian's problem.
        auto off = start(cubit->setLocalScreenShareEnabled(false));
        ASSERT_TRUE(off->done);
        EXPECT_FALSE(off->error) << off->errorMessage();
        // The stop reaches the engine even though this guardian never shared: the role is checked
        // for turning on only, and stopping doesn't depend on a share being in progress.
        EXPECT_EQ(trtc::test::callsNamed("stopScreenCapture").size(), 1u);
        shutDown();
    }
}

// Anyone sharing, the local user included, blocks a second share, even
// before the connection is looked at.
TEST_F(LocalMediaTest, ShareWhileAnyoneSharesIsRefusedWithTheAlreadySharingText) {
    struct Case {
        const char* who;
        TRTCCloudListener event;
        Json params;
    };
    // Both events must lead to a screenShareUserId in the state. The first names no user and
    // stands for the local share, the second reports the peer's sub stream as available.
    const std::vector<Case> cases{
        {"local", TRTCCloudListener::onScreenCaptureStarted, Json::object()},
        {"remote", TRTCCloudListener::onUserSubStreamAvailable, Json{{"userId", kPeer}, {"available", true}}},
    };
    for (const app::AppLocale language : app::kAppLocales) {
        locale.setLocaleSync(language);
        // Every language other than English is expected to give the Chinese text, so another entry
        // in kAppLocales with its own wording would need a branch here.
        const std::string expected =
            language == app::AppLocale::en
                ? "Failed to start screen sharing. Another user is already sharing their screen!"
                : "开启屏幕共享失败，当前已有用户正在屏幕共享！";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.who) + " " + expected);
            withCatalogTexts(app::TavrinUserType::teacher);
            // The holder is initialized but hasn't entered the room. With nobody sharing, the same
            // call would end in ClassroomTrtcNotConnectedError, so the error type below shows
            // which check comes first.
            initialized();
            inject(c.event, c.params);
            // Guards the setup: if the injected event had not registered a sharing user, the
            // refusal below would come from the missing connection and say nothing about this
            // rule.
            ASSERT_TRUE(st().screenShareUserId().has_value());
            trtc::test::clearCallLog();
            auto out = start(cubit->setLocalScreenShareEnabled(true, "77"));
            ASSERT_TRUE(out->done);
            const auto error = out->errorAs<app::ClassroomTrtcCubitError>();
            ASSERT_TRUE(error) << out->errorMessage();
            EXPECT_EQ(error->message(), expected);
            EXPECT_EQ(error->toString(), "ClassroomTrtcCubitError: " + expected);
            EXPECT_TRUE(trtc::test::callsNamed("startScreenCapture").empty());
            shutDown();
        }
    }
}

TEST_F(LocalMediaTest, ShareStartsWithTheCaptureIdAndTheStateFollowsTheEngine) {
    inRoom(false);
    trtc::TRTCScreenCaptureSourceInfo training;
    training.type = trtc::TRTCScreenCaptureSourceType::window;
    training.sourceId = 77;
    training.sourceName = "Training";
    // The capture id is handed over as the text "77" and has to match a window the engine lists,
    // here the one with sourceId 77. The selected target is compared with that number further
    // down.
    trtc::test::setCaptureWindows({training});
    trtc::test::clearCallLog();
    std::shared_ptr<testsupport::Outcome<void>> on;
    {
        // The call is watched without running the scheduler afterwards. The engine's start event
        // is then still queued when the state is checked, which makes the moment between the
        // finished call and the reported share visible.
        async::Context::Scope scope(window.ctx);
        on = testsupport::watch(cubit->setLocalScreenShareEnabled(true, "77"));
    }
    ASSERT_TRUE(on->done);
    ASSERT_FALSE(on->error) << on->errorMessage();
    // Sharing is what the engine's start event says, not what was asked.
    EXPECT_FALSE(st().localUser.screenShareEnabled);
    window.scheduler.runUntilIdle();
    EXPECT_EQ(logged("setLocalScreenShareEnabled: enabled=true, captureId=77, systemAudioLoopbackDeviceName=null"),
              1u);
    EXPECT_EQ(logged("setLocalScreenShareEnabled: startLocalScreenShare completed"), 1u);
    const auto targets = trtc::test::callsNamed("selectScreenCaptureTarget");
    ASSERT_EQ(targets.size(), 1u);
    // A missing sourceId reads as 0 and fails the comparison, so the check can't pass on an
    // incomplete call.
    EXPECT_EQ(targets[0].args.value("sourceId", std::int64_t{0}), 77);
    EXPECT_EQ(trtc::test::callsNamed("startScreenCapture").size(), 1u);
    EXPECT_TRUE(st().localUser.screenShareEnabled);
    EXPECT_EQ(logged("TRTC listener: onScreenShareStarted"), 1u);

    // An event with an empty userId and streamType 2 lands on the local user's screen share size.
    // A size has to be there first, otherwise finding none after the stop would prove nothing.
    inject(TRTCCloudListener::onUserVideoSizeChanged,
           Json{{"userId", ""}, {"streamType", 2}, {"newWidth", 1280}, {"newHeight", 720}});
    ASSERT_TRUE(st().localUser.screenShareSize.has_value());
    trtc::test::clearCallLog();
    std::shared_ptr<testsupport::Outcome<void>> off;
    {
        // Again the scheduler is left alone after the call, so the cleared state checked next
        // can't be the work of a stop event from the engine.
        async::Context::Scope scope(window.ctx);
        off = testsupport::watch(cubit->setLocalScreenShareEnabled(false));
    }
    ASSERT_TRUE(off->done);
    ASSERT_FALSE(off->error) << off->errorMessage();
    EXPECT_EQ(trtc::test::callsNamed("stopScreenCapture").size(), 1u);
    EXPECT_EQ(logged("setLocalScreenShareEnabled: stopLocalScreenShare completed"), 1u);
    // Stopping clears the state at once.
    EXPECT_FALSE(st().localUser.screenShareEnabled);
    EXPECT_FALSE(st().localUser.screenShareSize.has_value());
    window.scheduler.runUntilIdle();
    // Checked a second time after the queued events have run: whatever the engine reports late
    // must not bring back the share or its size.
    EXPECT_FALSE(st().localUser.screenShareEnabled);
    EXPECT_FALSE(st().localUser.screenShareSize.has_value());
}

TEST_F(LocalMediaTest, ShareEngineFailuresReachTheCallerWithoutAStateChange) {
    inRoom(false);
    // Enabling and disabling take turns in the same room. The injected failure is bound to one
    // call name, so each round fails only the engine call its own direction makes.
    for (const bool enabling : {true, false}) {
        SCOPED_TRACE(enabling);
        trtc::test::failCall(enabling ? "startScreenCapture" : "stopScreenCapture", -1308);
        const auto before = st();
        states.clear();
        auto out = start(cubit->setLocalScreenShareEnabled(enabling));
        ASSERT_TRUE(out->done);
        EXPECT_TRUE(out->error);
        // Both checks are needed. An empty `states` shows that no change was published even for a
        // moment, while comparing with `before` only shows that the end result is the same.
        EXPECT_TRUE(states.empty());
        EXPECT_EQ(st(), before);
        // Injected failures stay in force until cleared. Left in place, they would also hit the
        // next round and whatever the holder does when the test ends.
        trtc::test::clearFailures();
    }
}


// ---------------------------------------------------------------- not connected

TEST_F(LocalMediaTest, TurningMediaOnOutsideTheRoomIsRefusedInTheWindowsLanguage) {
    struct Case {
        app::AppLocale language;
        const char* media;
        std::string message;
    };
    const std::vector<Case> cases{
        {app::AppLocale::zhHans, "microphone", "尚未加入课堂，无法开启麦克风"},
        {app::AppLocale::zhHans, "camera", "尚未加入课堂，无法开启摄像头"},
        {app::AppLocale::zhHans, "screenShare", "尚未加入课堂，无法开启屏幕共享"},
        {app::AppLocale::en, "microphone", "Not connected to the Focus Practice Pod, cannot turn on the microphone"},
        {app::AppLocale::en, "camera", "Not connected to the Focus Practice Pod, cannot turn on the camera"},
        {app::AppLocale::en, "screenShare", "Not connected to the Focus Practice Pod, cannot start screen sharing"},
    };
    withCatalogTexts(app::TavrinUserType::teacher);
    // Initialized but never entered, so the holder isn't connected. A single holder serves all six
    // cases; only the language and the kind of media change between them.
    initialized();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        locale.setLocaleSync(c.language);
        trtc::test::clearCallLog();
        states.clear();
        const auto before = st();
        const std::string media = c.media;
        // Only the chosen branch is evaluated, so exactly one operation starts per case. Any name
        // other than "microphone" and "camera" means the screen share.
        auto out = start(media == "microphone" ? cubit->setLocalMicrophoneEnabled(true)
                         : media == "camera"   ? cubit->setLocalCameraEnabled(true)
                                               : cubit->setLocalScreenShareEnabled(true));
        ASSERT_TRUE(out->done);
        const auto error = out->errorAs<app::ClassroomTrtcNotConnectedError>();
        ASSERT_TRUE(error) << out->errorMessage();
        EXPECT_EQ(std::string(error->what()), c.message);
        EXPECT_TRUE(states.empty());
        EXPECT_EQ(st(), before);
        // All three start calls are checked in every case, so a refusal that starts some other
        // medium would be noticed as well.
        for (const char* call : {"startLocalAudio", "startLocalPreview", "startScreenCapture"})
            EXPECT_TRUE(trtc::test::callsNamed(call).empty()) << call;
    }
}

TEST_F(LocalMediaTest, MicrophoneOffWorksInEveryStatus) {
    struct Case {
        TrtcEngineConnectionStatus status;
        std::optional<TRTCCloudListener> event;  // how the room gets there from connected
    };
    // The order matters: connected needs no event, reconnecting follows from connected, and before
    // the disconnected case the loop first has to undo the reconnecting left by the case before
    // it.
    const std::vector<Case> cases{
        {TrtcEngineConnectionStatus::connected, std::nullopt},
        {TrtcEngineConnectionStatus::reconnecting, TRTCCloudListener::onTryToReconnect},
        {TrtcEngineConnectionStatus::disconnected, TRTCCloudListener::onConnectionLost},
    };
    initialized();
    // Not yet in the room: the holder still says connecting.
    auto early = start(cubit->setLocalMicrophoneEnabled(false));
    ASSERT_TRUE(early->done);
    EXPECT_FALSE(early->error) << early->errorMessage();
    // Nothing cleared the call log before, so the count covers the initialization too: the single
    // stopLocalAudio belongs to this early call.
    EXPECT_EQ(trtc::test::callsNamed("stopLocalAudio").size(), 1u);
    auto entered = enter(false);
    advance(300ms);
    ASSERT_TRUE(entered->done);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(app::name(c.status)));
        // Turning the microphone on is refused outside a connected room, so the connection is
        // restored before each start. The first two cases are connected already and skip it.
        if (st().status != TrtcEngineConnectionStatus::connected)
            inject(TRTCCloudListener::onConnectionRecovery, Json::object());
        auto on = start(cubit->setLocalMicrophoneEnabled(true));
        ASSERT_FALSE(on->error) << on->errorMessage();
        ASSERT_TRUE(st().localUser.microphoneEnabled);
        if (c.event) inject(*c.event, Json::object());
        ASSERT_EQ(st().status, c.status);
        // Cleared after the connection event and right before the switch, so the one
        // stopLocalAudio expected below belongs to the switch and not to a reaction to the event.
        trtc::test::clearCallLog();
        auto off = start(cubit->setLocalMicrophoneEnabled(false));
        ASSERT_TRUE(off->done);
        EXPECT_FALSE(off->error) << off->errorMessage();
        EXPECT_EQ(trtc::test::callsNamed("stopLocalAudio").size(), 1u);
        EXPECT_FALSE(st().localUser.microphoneEnabled);
    }
}

// ---------------------------------------------------------------- audio processing

TEST_F(LocalMediaTest, MicrophoneStartAppliesEchoCancellationThenGainControlThenNoiseSuppression) {
    initialized();
    // Echo cancellation and noise suppression wanted, gain control not.
    auto entered = enterWith({.echoCancellation = true, .noiseSuppression = true});
    ASSERT_FALSE(entered->error) << entered->errorMessage();
    trtc::test::clearCallLog();
    auto on = start(cubit->setLocalMicrophoneEnabled(true));
    ASSERT_FALSE(on->error) << on->errorMessage();
    // All three switches are sent at each start, the unwanted one as an explicit off: gain control
    // was not wanted and gives "enableAudioAGC=0" instead of being left out.
    EXPECT_EQ(processingCalls(),
              (std::vector<std::string>{"enableAudioAEC=1", "enableAudioAGC=0", "enableAudioANS=1"}));
    const std::vector<std::string> lines = log.messages();
    // A line that isn't found gives lines.size(), the position after the last one. Each comparison
    // below needs a smaller left side, and the last one needs an index below the size, so together
    // they prove that all five lines exist and stand in this order.
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("setLocalMicrophoneEnabled: startLocalAudio completed"),
              at("startAcousticEchoCancellation completed"));
    EXPECT_LT(at("startAcousticEchoCancellation completed"), at("stopAcousticGainControl completed"));
    EXPECT_LT(at("stopAcousticGainControl completed"), at("startAcousticNoiseSuppression completed"));
    EXPECT_LT(at("startAcousticNoiseSuppression completed"), static_cast<std::ptrdiff_t>(lines.size()));
}

// Each switch against the room and the microphone: what reaches the engine.
TEST_F(LocalMediaTest, AcousticSwitchesFollowTheRoomAndTheMicrophone) {
    // Ties each setter, held as a pointer to member, to the name in its log lines and to the api
    // it calls. One table of cases can then run against all three setters.
    struct Switch {
        const char* operation;
        const char* api;
        QCoro::Task<void> (app::ClassroomTrtcCubit::*set)(bool);
    };
    const std::vector<Switch> switches{
        {"setAcousticEchoCancellationEnabled", "enableAudioAEC",
         &app::ClassroomTrtcCubit::setAcousticEchoCancellationEnabled},
        {"setAcousticGainControlEnabled", "enableAudioAGC", &app::ClassroomTrtcCubit::setAcousticGainControlEnabled},
        {"setAcousticNoiseSuppressionEnabled", "enableAudioANS",
         &app::ClassroomTrtcCubit::setAcousticNoiseSuppressionEnabled},
    };
    struct Case {
        bool connected;
        bool microphoneOn;
        bool enabled;
        const char* skipped;  // the skip line's ending, or null when the engine is called
    };
    // The connection is looked at before the microphone: with both missing, the expected line
    // names the connection. Of the eight rows three reach the engine and five are skipped, which
    // over three switches makes 9 engine calls and 15 skip lines.
    const std::vector<Case> cases{
        {true, true, true, nullptr},
        {true, true, false, nullptr},
        {true, false, true, ": skipped, local microphone not enabled"},
        {true, false, false, nullptr},  // turning off applies with the microphone off
        {false, true, true, ": skipped, TRTC not connected"},
        {false, true, false, ": skipped, TRTC not connected"},
        {false, false, true, ": skipped, TRTC not connected"},
        {false, false, false, ": skipped, TRTC not connected"},
    };
    inRoom(false);
    for (const Case& c : cases) {
        if (st().status != TrtcEngineConnectionStatus::connected)
            inject(TRTCCloudListener::onConnectionRecovery, Json::object());
        // The microphone can only be turned on while connected. Hence the order in each round:
        // restore the connection, set the microphone, and only then lose the connection if the
        // case asks for it.
        auto mic = start(cubit->setLocalMicrophoneEnabled(c.microphoneOn));
        ASSERT_FALSE(mic->error) << mic->errorMessage();
        if (!c.connected) inject(TRTCCloudListener::onConnectionLost, Json::object());
        for (const Switch& s : switches) {
            SCOPED_TRACE(std::string(s.operation) + " connected=" + std::to_string(c.connected) +
                         " microphone=" + std::to_string(c.microphoneOn) + " enabled=" + std::to_string(c.enabled));
            trtc::test::clearCallLog();
            log.records.clear();
            // Calls the setter through its member pointer. The parentheses around the bound member
            // are required, because a function call binds tighter than .* does.
            auto out = start(((*cubit).*s.set)(c.enabled));
            ASSERT_TRUE(out->done);
            EXPECT_FALSE(out->error) << out->errorMessage();
            if (c.skipped) {
                EXPECT_TRUE(processingCalls().empty());
                EXPECT_EQ(logged(s.operation + std::string(c.skipped)), 1u);
            } else {
                // The one-element list also rules out side calls: a setter may send its own switch
                // and must leave the other two alone. For gain control with enabled=false it is
                // exactly "enableAudioAGC=0".
                EXPECT_EQ(processingCalls(), (std::vector<std::string>{s.api + std::string(c.enabled ? "=1" : "=0")}));
            }
        }
    }
}

TEST_F(LocalMediaTest, NoiseSuppressionWantedWhileTheMicrophoneIsOffIsAppliedAtItsNextStart) {
    inRoom(false);
    trtc::test::clearCallLog();
    auto wanted = start(cubit->setAcousticNoiseSuppressionEnabled(true));
    ASSERT_FALSE(wanted->error) << wanted->errorMessage();
    // The call succeeds without reaching the engine, yet the wish isn't lost. It is kept and sent
    // with the two others at the microphone start below, as "enableAudioANS=1".
    EXPECT_TRUE(processingCalls().empty());
    auto on = start(cubit->setLocalMicrophoneEnabled(true));
    ASSERT_FALSE(on->error) << on->errorMessage();
    EXPECT_EQ(processingCalls(),
              (std::vector<std::string>{"enableAudioAEC=0", "enableAudioAGC=0", "enableAudioANS=1"}));
}

// ---------------------------------------------------------------- the media lock

// The device change waits for the camera start (held up while its
// background picture is copied) and restarts the camera that start left
// on; the camera stop waits for both.
TEST_F(LocalMediaTest, CameraToggleAndDeviceChangeIssuedTogetherNeverInterleave) {
    trtc::test::setDevices(trtc::TXMediaDeviceType::camera, {{"cam-1", "Camera One"}, {"cam-2", "Camera Two"}});
    inRoom(false);
    cubit->attachLocalCameraView(42);
    // The background is wanted before the camera is on and is settled completely, then the call
    // log is cleared. The later camera start therefore has a background to apply, and the calls
    // from this setup stay out of the expected list.
    auto background = start(cubit->setVirtualBackgroundEnabled(true));
    ASSERT_TRUE(settleAll({background}));
    ASSERT_FALSE(background->error) << background->errorMessage();
    trtc::test::clearCallLog();
    std::shared_ptr<testsupport::Outcome<void>> on, change, off;
    {
        // All three operations are issued in one go, with no scheduler run in between, so the
        // second and third are asked for before the first is through.
        async::Context::Scope scope(window.ctx);
        on = testsupport::watch(cubit->setLocalCameraEnabled(true));
        change = testsupport::watch(cubit->updatePreferredDeviceIds("cam-2", std::nullopt, std::nullopt));
        off = testsupport::watch(cubit->setLocalCameraEnabled(false));
    }
    ASSERT_TRUE(settleAll({on, change, off}));
    for (const auto& out : {on, change, off}) EXPECT_FALSE(out->error) << out->errorMessage();
    // The first two calls belong to the camera start, which picks no device because none was
    // preferred yet. The next three are the restart on cam-2 with the same view 42, the last two
    // the stop. The restart doesn't send the background again. Any interleaving would change this
    // order.
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{
                                 "startLocalPreview@42", "background on teacher_tresk_camera_virtual_background.jpg",
                                 "stopLocalPreview", "camera device cam-2", "startLocalPreview@42",
                                 "stopLocalPreview", "background off"}));
    EXPECT_FALSE(st().localUser.cameraEnabled);
}

TEST_F(LocalMediaTest, CloseSkipsTheLockedOperationsStillWaiting) {
    auto mic = microphoneHoldingTheMediaLock();
    ASSERT_FALSE(HasFailure());
    // One operation of each kind that takes the media lock, issued while the microphone start
    // holds it. The check that none is done proves they really wait; otherwise the test would say
    // nothing about the queue.
    std::vector<std::shared_ptr<testsupport::Outcome<void>>> queued{
        start(cubit->setLocalCameraEnabled(true)),
        start(cubit->updatePreferredDeviceIds("cam-2", std::nullopt, std::nullopt)),
        start(cubit->setAcousticEchoCancellationEnabled(true)),
        start(cubit->setVirtualBackgroundEnabled(true)),
        start(cubit->setNetworkQosPreference(app::TrtcNetworkQosPreference::clear)),
        start(cubit->setMainStreamProfile(15, app::TrtcSize{640, 360})),
        start(cubit->setSubStreamProfile(1200, 10, app::TrtcSize{1920, 1080})),
    };
    for (const auto& out : queued) ASSERT_FALSE(out->done);
    // The room's exit is slow: the queued operations get the lock while the
    // holder is still closing.
    trtc::test::scriptExitRoom(1000);
    // Closing is started but not awaited. The scripted exit of 1000 ms keeps it unfinished, and
    // the check on isClosed() makes sure the gate is opened during that time.
    cubit->close();
    window.scheduler.runUntilIdle();
    ASSERT_FALSE(cubit->isClosed());
    // Drops the calls closing has made so far, so the later checks see only what the queued
    // operations do once they get the lock.
    trtc::test::clearCallLog();
    resetGate->complete();
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(mic->done);
    // Skipping counts as success: each queued operation completes without an error, so a caller
    // waiting for one neither hangs nor has to handle the close as a failure.
    for (const auto& out : queued) {
        ASSERT_TRUE(out->done);
        EXPECT_FALSE(out->error) << out->errorMessage();
    }
    for (const char* call : {"startLocalPreview", "stopLocalPreview", "setNetworkQosParam",
                             "TXDeviceManager.setCurrentDevice"})
        EXPECT_TRUE(trtc::test::callsNamed(call).empty()) << call;
    // Two seconds are more than the scripted 1000 ms of the exit, so the close can finish.
    advance(2s);
    ASSERT_TRUE(cubit->isClosed());
    EXPECT_FALSE(st().localUser.cameraEnabled);
    // Called after close: returns at once without effect.
    auto late = start(cubit->setLocalCameraEnabled(true));
    ASSERT_TRUE(late->done);
    EXPECT_FALSE(late->error) << late->errorMessage();
    EXPECT_TRUE(trtc::test::callsNamed("startLocalPreview").empty());
}

// ---------------------------------------------------------------- device preferences

// The settings answer a reset speaker by handing over the ids again, the
// speaker now absent: nothing more to do, not even wait for the lock.
TEST_F(LocalMediaTest, TheSameIdsTakeNoLockAndCallNothing) {
    trtc::test::setDevices(trtc::TXMediaDeviceType::mic, {{"mic-1", "Microphone One"}});
    inRoom(false);
    // Puts the ids in force that are handed over again later. Neither microphone nor camera is on,
    // so the camera id is just stored, although no cam-1 is listed.
    auto prefer = start(cubit->updatePreferredDeviceIds("cam-1", "mic-1", std::nullopt));
    ASSERT_FALSE(prefer->error) << prefer->errorMessage();
    // A speaker that is gone: its reset callback holds the lock.
    resetGate.emplace();
    auto speaker = start(cubit->updatePreferredDeviceIds("cam-1", "mic-1", "spk-gone"));
    ASSERT_EQ(speakerResets, 1);
    ASSERT_FALSE(speaker->done);
    trtc::test::clearCallLog();
    // The ids are the earlier ones, without the speaker. speakerChanged=false in the line below
    // shows that spk-gone was already dropped from the stored ids while its reset callback is
    // still waiting, so nothing differs and the call finishes with the lock held.
    auto same = start(cubit->updatePreferredDeviceIds("cam-1", "mic-1", std::nullopt));
    EXPECT_TRUE(same->done);
    EXPECT_FALSE(same->error) << same->errorMessage();
    EXPECT_TRUE(trtc::test::callLog().empty());
    EXPECT_EQ(logged("applyPreferredDeviceSettings: mic=mic-1, camera=cam-1, speaker=null, "
                     "microphoneChanged=false, cameraChanged=false, speakerChanged=false, isInitialized=true, "
                     "status=connected, localMicrophoneEnabled=false, localCameraEnabled=false"),
              1u);
    resetGate->complete();
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(speaker->done);
    // Still one reset after the lock is free: neither the finished speaker change nor the repeated
    // ids report the missing speaker again.
    EXPECT_EQ(speakerResets, 1);
}

TEST_F(LocalMediaTest, CameraChangeIsStoredWhileOffAndRestartsTheCameraOnItsViewWhileOn) {
    trtc::test::setDevices(trtc::TXMediaDeviceType::camera,
                           {{"cam-1", "Camera One"}, {"cam-2", "Camera Two"}, {"cam-3", "Camera Three"}});
    inRoom(false);
    cubit->attachLocalCameraView(42);
    trtc::test::clearCallLog();
    auto stored = start(cubit->updatePreferredDeviceIds("cam-2", std::nullopt, std::nullopt));
    ASSERT_FALSE(stored->error) << stored->errorMessage();
    // With the camera off the choice causes no camera call at all. It takes effect at the next
    // start, where the device is chosen before the preview begins.
    EXPECT_TRUE(cameraCalls().empty());
    auto on = start(cubit->setLocalCameraEnabled(true));
    ASSERT_FALSE(on->error) << on->errorMessage();
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"camera device cam-2", "startLocalPreview@42"}));
    trtc::test::clearCallLog();
    auto change = start(cubit->updatePreferredDeviceIds("cam-3", std::nullopt, std::nullopt));
    ASSERT_FALSE(change->error) << change->errorMessage();
    // With the camera on, the preview stops before the device changes and then starts again on the
    // same view 42, so the window doesn't have to attach its view anew.
    EXPECT_EQ(cameraCalls(),
              (std::vector<std::string>{"stopLocalPreview", "camera device cam-3", "startLocalPreview@42"}));
    EXPECT_TRUE(st().localUser.cameraEnabled);
    EXPECT_EQ(logged("applyPreferredDeviceSettings: local camera restarted"), 1u);
}

TEST_F(LocalMediaTest, ARemovedMicrophoneIsResetOnceAndTheDefaultIsUsed) {
    trtc::test::setDevices(trtc::TXMediaDeviceType::mic, {{"mic-1", "Microphone One"}});
    inRoom(false);
    auto on = start(cubit->setLocalMicrophoneEnabled(true));
    ASSERT_FALSE(on->error) << on->errorMessage();
    trtc::test::clearCallLog();
    auto change = start(cubit->updatePreferredDeviceIds(std::nullopt, "mic-gone", std::nullopt));
    ASSERT_FALSE(change->error) << change->errorMessage();
    EXPECT_EQ(microphoneResets, 1);
    // One stop and one start: the running microphone is restarted once, although the preferred
    // device is missing and has to be replaced by the default.
    EXPECT_EQ(trtc::test::callsNamed("stopLocalAudio").size(), 1u);
    EXPECT_EQ(trtc::test::callsNamed("startLocalAudio").size(), 1u);
    EXPECT_TRUE(st().localUser.microphoneEnabled);
    EXPECT_EQ(logged("applyPreferredDeviceSettings: local microphone restarted"), 1u);
    // The preference is gone: the next start asks for the default.
    auto off = start(cubit->setLocalMicrophoneEnabled(false));
    auto again = start(cubit->setLocalMicrophoneEnabled(true));
    ASSERT_FALSE(again->error) << again->errorMessage();
    // The log isn't cleared in this test, so the count covers the first start and the last one.
    // The restart in between writes its own line and isn't counted. deviceId=null in the last
    // start shows that mic-gone is no longer stored.
    EXPECT_EQ(logged("setLocalMicrophoneEnabled: enabled=true, deviceId=null"), 2u);
    EXPECT_EQ(microphoneResets, 1);
}

// The SDK's own loop-back device is never taken as microphone or speaker.
TEST_F(LocalMediaTest, AHiddenLoopbackDeviceIsResetWithAWarningAndNeverUsed) {
    struct Case {
        const char* device;
        trtc::TXMediaDeviceType type;
        std::string warning;
    };
    const std::vector<Case> cases{
        {"microphone", trtc::TXMediaDeviceType::mic,
         "_invalidateHiddenPreferredMicrophone: preferred microphone \"hid-1\" is a hidden device "
         "(\"TRTC Audio Device 2\"), resetting to default"},
        {"speaker", trtc::TXMediaDeviceType::speaker,
         "_invalidateHiddenPreferredSpeaker: preferred speaker \"hid-1\" is a hidden device "
         "(\"TRTC Audio Device 2\"), resetting to default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Both rounds share the fixture and its counters, so these have to go back to zero or the
        // speaker round would start with the count left by the microphone round.
        microphoneResets = speakerResets = 0;
        // hid-1 is in the list, so it is no missing device. It is turned down because of its name,
        // "TRTC Audio Device 2", while real-1 shows that an ordinary device is available beside
        // it.
        trtc::test::setDevices(c.type, {{"real-1", "Real Device"}, {"hid-1", "TRTC Audio Device 2"}});
        inRoom(false);
        auto on = start(cubit->setLocalMicrophoneEnabled(true));
        ASSERT_FALSE(on->error) << on->errorMessage();
        trtc::test::clearCallLog();
        const bool microphone = c.type == trtc::TXMediaDeviceType::mic;
        const std::optional<std::string> hidden = "hid-1";
        // The hidden id goes into just one place, as microphone or as speaker, and the other ids
        // stay empty. The reset and the warning can then only concern the device under test.
        auto change = start(cubit->updatePreferredDeviceIds(std::nullopt, microphone ? hidden : std::nullopt,
                                                            microphone ? std::nullopt : hidden));
        ASSERT_FALSE(change->error) << change->errorMessage();
        EXPECT_EQ(microphone ? microphoneResets : speakerResets, 1);
        EXPECT_TRUE(std::any_of(log.records.begin(), log.records.end(), [&](const app::LogRecord& r) {
            return r.level == app::LogLevel::warning && r.message == c.warning;
        }));
        // Falling back to another device is fine; the one id that must not be handed to the SDK is
        // the hidden one, whichever device type the call is for.
        for (const auto& call : trtc::test::callsNamed("TXDeviceManager.setCurrentDevice"))
            EXPECT_NE(call.args.value("deviceId", std::string()), "hid-1");
        shutDown();
        // Empties the list of this type, so the speaker round doesn't find the microphones of the
        // round before, then replaces the holder that was shut down.
        trtc::test::setDevices(c.type, {});
        makeCubit(app::TavrinUserType::teacher, texts);
    }
}

// Before every entry the stored speaker is checked, then the microphone, and
// only then is the room entered.
TEST_F(LocalMediaTest, EntryChecksTheSpeakerThenTheMicrophoneBeforeEnteringTheRoom) {
    trtc::test::setDevices(trtc::TXMediaDeviceType::mic, {{"mic-1", "Microphone One"}});
    trtc::test::setDevices(trtc::TXMediaDeviceType::speaker, {{"spk-1", "Speaker One"}});
    // Stored only: the holder is not initialised yet.
    auto prefer = start(cubit->updatePreferredDeviceIds(std::nullopt, "mic-1", "spk-1"));
    ASSERT_FALSE(prefer->error) << prefer->errorMessage();
    initialized();
    // Clears the lines from storing the ids and initializing, so the first matches found below
    // come from the entry itself.
    log.records.clear();
    auto entered = enter(false);
    advance(300ms);
    ASSERT_TRUE(entered->done && !entered->error) << entered->errorMessage();

    std::vector<std::string> steps;
    for (const auto& m : log.messages()) {
        for (const char* step : {"TrtcEngineNative.getSpeakerDeviceName: deviceId=spk-1",
                                 "TrtcEngineNative.getMicrophoneDeviceName: deviceId=mic-1",
                                 "TrtcEngineNative.enterRoom: "})
            if (m.rfind(step, 0) == 0 && std::find(steps.begin(), steps.end(), step) == steps.end())
                steps.push_back(step);  // the first line of each step
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"TrtcEngineNative.getSpeakerDeviceName: deviceId=spk-1",
                                               "TrtcEngineNative.getMicrophoneDeviceName: deviceId=mic-1",
                                               "TrtcEngineNative.enterRoom: "}));
    EXPECT_EQ(microphoneResets + speakerResets, 0) << "real devices are kept";
}

// Choices made while an earlier locked operation runs are applied in order,
// and the last one wins even when it goes back to the ids in force.
TEST_F(LocalMediaTest, InterleavedDeviceChoicesEndWithTheLastOne) {
    trtc::test::setDevices(trtc::TXMediaDeviceType::mic, {{"mic-1", "Microphone One"}});
    trtc::test::setDevices(trtc::TXMediaDeviceType::camera, {{"cam-1", "Camera One"}, {"cam-2", "Camera Two"}});
    inRoom(false);
    // The camera is on during the whole exchange, so every change of its device becomes visible as
    // a restart in the call log.
    auto camera = start(cubit->setLocalCameraEnabled(true));
    ASSERT_FALSE(camera->error) << camera->errorMessage();
    auto prefer = start(cubit->updatePreferredDeviceIds(std::nullopt, "mic-gone", std::nullopt));
    ASSERT_FALSE(prefer->error) << prefer->errorMessage();
    // The microphone falls back from the missing device; its reset callback
    // holds the lock while the user changes the devices twice.
    resetGate.emplace();
    auto mic = start(cubit->setLocalMicrophoneEnabled(true));
    ASSERT_FALSE(mic->done);
    auto first = start(cubit->updatePreferredDeviceIds("cam-2", "mic-1", std::nullopt));
    // Going back to no preferred ids has to count as a change although the first choice is still
    // waiting. Compared only with the ids the engine is using at that moment, it would be dropped
    // and cam-2 would win.
    auto second = start(cubit->updatePreferredDeviceIds(std::nullopt, std::nullopt, std::nullopt));
    ASSERT_FALSE(first->done || second->done);
    trtc::test::clearCallLog();
    resetGate->complete();
    resetGate.reset();
    window.scheduler.runUntilIdle();
    ASSERT_TRUE(mic->done && first->done && second->done);
    EXPECT_FALSE(mic->error || first->error || second->error);
    // The first choice was applied, then the second.
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"stopLocalPreview", "camera device cam-2",
                                                       "startLocalPreview@0", "stopLocalPreview",
                                                       "startLocalPreview@0"}));
    // The list holds the choices of all device types. It is enough that mic-1 is among them: the
    // first choice reached the engine for the microphone too, although the second one took it
    // back.
    const auto microphones = trtc::test::callsNamed("TXDeviceManager.setCurrentDevice");
    EXPECT_TRUE(std::any_of(microphones.begin(), microphones.end(), [](const trtc::test::Call& c) {
        return c.args.value("deviceId", std::string()) == "mic-1";
    }));
    auto cameraOff = start(cubit->setLocalCameraEnabled(false));
    auto micOff = start(cubit->setLocalMicrophoneEnabled(false));
    // The switch-off lines print the stored ids, and null for both shows that the second choice is
    // the one that remained.
    EXPECT_EQ(logged("setLocalCameraEnabled: enabled=false, viewId=null, deviceId=null, "
                     "isVirtualBackgroundDesired=false"),
              1u);
    EXPECT_EQ(logged("setLocalMicrophoneEnabled: enabled=false, deviceId=null"), 1u);
    // The same choice again is no change.
    trtc::test::clearCallLog();
    auto same = start(cubit->updatePreferredDeviceIds(std::nullopt, std::nullopt, std::nullopt));
    EXPECT_TRUE(same->done);
    EXPECT_TRUE(trtc::test::callLog().empty());
}

TEST_F(LocalMediaTest, DevicesChosenBeforeInitializeAreOnlyStored) {
    trtc::test::clearCallLog();
    // None of these devices is listed, and still there is no error and no reset: before
    // initialization the ids aren't checked against the engine at all.
    auto out = start(cubit->updatePreferredDeviceIds("cam-2", "mic-2", "spk-2"));
    ASSERT_TRUE(out->done);
    EXPECT_FALSE(out->error) << out->errorMessage();
    EXPECT_EQ(logged("applyPreferredDeviceSettings: stored only, TRTC not initialized"), 1u);
    EXPECT_TRUE(trtc::test::callLog().empty());
}

// ---------------------------------------------------------------- virtual background

TEST_F(LocalMediaTest, EveryRoleHasItsOwnPicture) {
    struct Case {
        app::TavrinUserType role;
        QString asset;
    };
    // Guardians get the student's picture, and the auditor the one without a role in its name. The
    // other roles each have their own.
    const std::vector<Case> cases{
        {app::TavrinUserType::teacher, "assets/images/jpg/teacher_tresk_camera_virtual_background.jpg"},
        {app::TavrinUserType::student, "assets/images/jpg/student_tresk_camera_virtual_background.jpg"},
        {app::TavrinUserType::guardian, "assets/images/jpg/student_tresk_camera_virtual_background.jpg"},
        {app::TavrinUserType::consultant, "assets/images/jpg/consultant_tresk_camera_virtual_background.jpg"},
        {app::TavrinUserType::auditor, "assets/images/jpg/tresk_camera_virtual_background.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asset.toStdString());
        auto out = start(cubit->getVirtualBackgroundOptions(c.role));
        // The outcome carries the options and so doesn't fit the list of void outcomes; it is
        // waited for through the extra condition. No room is entered, as the picture can be
        // prepared without one.
        ASSERT_TRUE(settleAll({}, [&] { return out->done; }));
        ASSERT_FALSE(out->error) << out->errorMessage();
        const app::TrtcVirtualBackgroundOptions& options = *out->value;
        EXPECT_EQ(options.type, app::TrtcVirtualBackgroundType::image);
        EXPECT_EQ(options.blurLevel, 3);
        // The leading ":/" reads the picture from the Qt resources built into the program. The
        // copy is an ordinary file on disk, and the two are compared byte by byte.
        QFile packaged(":/" + c.asset);
        QFile copied(QString::fromStdString(options.imagePath));
        ASSERT_TRUE(packaged.open(QIODevice::ReadOnly));
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly)) << options.imagePath;
        const QByteArray bytes = packaged.readAll();
        EXPECT_TRUE(bytes.startsWith("\xFF\xD8\xFF"));  // a JPEG
        EXPECT_EQ(copied.readAll(), bytes);
    }
}

TEST_F(LocalMediaTest, AFailingVirtualBackgroundLeavesTheCameraOn) {
    QTemporaryDir emptyPackage;
    // An asset root in an empty directory makes every picture missing. The holder gets a pointer
    // to this object, so it is declared outside the loop and outlives each round up to its
    // shutDown().
    app::AssetFiles noPictures(emptyPackage.path() + "/");
    struct Case {
        const char* name;
        bool pictureMissing;
    };
    for (const Case& c : {Case{"missing picture", true}, Case{"engine failure", false}}) {
        SCOPED_TRACE(c.name);
        makeCubit(app::TavrinUserType::teacher, texts, c.pictureMissing ? &noPictures : nullptr);
        log.records.clear();
        initialized();
        auto entered = enterWith({.virtualBackground = true});
        ASSERT_FALSE(entered->error) << entered->errorMessage();
        // The failure is set after the entry, so entering still succeeds and only the camera start
        // and the background switch meet it. In the other case the copy of the picture fails
        // before any engine call for the background.
        if (!c.pictureMissing) trtc::test::failCall("callExperimentalAPI", -1);
        auto on = start(cubit->setLocalCameraEnabled(true));
        ASSERT_TRUE(settleAll({on}));
        EXPECT_FALSE(on->error) << on->errorMessage();
        EXPECT_TRUE(st().localUser.cameraEnabled);
        // A failing background is logged and not handed to the caller, since the camera itself did
        // start. The completed line below shows that the start ran to its end despite the failure.
        EXPECT_EQ(logged("setLocalCameraEnabled: failed to start virtual background"), 1u);
        EXPECT_EQ(logged("setLocalCameraEnabled: startLocalVideo completed"), 1u);
        // The switch itself passes the failure on.
        auto background = start(cubit->setVirtualBackgroundEnabled(true));
        ASSERT_TRUE(settleAll({background}));
        EXPECT_TRUE(background->error);
        // The failure must be gone before shutDown(), so that releasing the SDK instance isn't
        // affected by it.
        trtc::test::clearFailures();
        shutDown();
    }
}

TEST_F(LocalMediaTest, VirtualBackgroundSwitchIsStoredOutsideTheRoomAndAppliedInside) {
    auto early = start(cubit->setVirtualBackgroundEnabled(true));
    ASSERT_TRUE(early->done);
    EXPECT_EQ(logged("applyVirtualBackgroundEnabled: skipped, TRTC not connected"), 1u);
    initialized();
    // The entry states its own wish for the background, so the one stored before it plays no part
    // in what follows.
    auto entered = enterWith({.virtualBackground = true});
    ASSERT_FALSE(entered->error) << entered->errorMessage();
    trtc::test::clearCallLog();
    // In the room the camera is not looked at.
    auto off = start(cubit->setVirtualBackgroundEnabled(false));
    ASSERT_FALSE(off->error) << off->errorMessage();
    // The camera was never turned on here, yet the switch reaches the engine. The connection
    // decides, unlike the acoustic switches, which need the microphone on to be enabled.
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"background off"}));
    auto on = start(cubit->setVirtualBackgroundEnabled(true));
    ASSERT_TRUE(settleAll({on}));
    ASSERT_FALSE(on->error) << on->errorMessage();
    // The log wasn't cleared after the switch-off, so both calls are listed. Switching on needs
    // settleAll() because the picture is copied on another thread first.
    EXPECT_EQ(cameraCalls(), (std::vector<std::string>{"background off",
                                                       "background on teacher_tresk_camera_virtual_background.jpg"}));
    EXPECT_EQ(logged("applyVirtualBackgroundEnabled: startVirtualBackground completed"), 1u);
}

// ---------------------------------------------------------------- stream settings

TEST_F(LocalMediaTest, StreamSettingsReachTheEngine) {
    inRoom(false);
    trtc::test::clearCallLog();
    auto qos = start(cubit->setNetworkQosPreference(app::TrtcNetworkQosPreference::clear));
    ASSERT_FALSE(qos->error) << qos->errorMessage();
    EXPECT_EQ(trtc::test::callsNamed("setNetworkQosParam").size(), 1u);
    auto main = start(cubit->setMainStreamProfile(24, app::TrtcSize{1280, 720}));
    ASSERT_FALSE(main->error) << main->errorMessage();
    // The main stream takes no bitrate, hence bitrate=null. For the sub stream the bitrate is the
    // first argument, before the frame rate: (1500, 10, 1920x1080) is logged as fps=10 and
    // bitrate=1500. Swapping the two numbers would still compile, and the logged values would
    // reveal it.
    EXPECT_EQ(logged("TrtcEngineNative.setMainStreamProfile: size.width=1280.0, size.height=720.0, fps=24, "
                     "bitrate=null"),
              1u);
    auto sub = start(cubit->setSubStreamProfile(1500, 10, app::TrtcSize{1920, 1080}));
    ASSERT_FALSE(sub->error) << sub->errorMessage();
    EXPECT_EQ(logged("TrtcEngineNative.setSubStreamProfile: size.width=1920.0, size.height=1080.0, fps=10, "
                     "bitrate=1500"),
              1u);
}

// The screen share and the codec strategies pass a held media lock; the
// other settings wait for it.
TEST_F(LocalMediaTest, OnlyTheLockedOperationsWaitForTheMediaLock) {
    auto mic = microphoneHoldingTheMediaLock();
    ASSERT_FALSE(HasFailure());
    trtc::test::clearCallLog();
    // Three operations that don't take the lock are started first, then three that do. All six are
    // issued while the microphone start still holds it, so the difference in being done comes from
    // the lock alone.
    auto decoder = start(cubit->setDecoderStrategy(app::TrtcDecoderStrategy::forceSoftware));
    auto encoder = start(cubit->setEncoderStrategy(app::TrtcEncoderStrategy::preferHardware));
    auto share = start(cubit->setLocalScreenShareEnabled(false));
    auto qos = start(cubit->setNetworkQosPreference(app::TrtcNetworkQosPreference::smooth));
    auto main = start(cubit->setMainStreamProfile(15, app::TrtcSize{640, 360}));
    auto sub = start(cubit->setSubStreamProfile(1200, 10, app::TrtcSize{1920, 1080}));
    for (const auto& out : {decoder, encoder, share}) {
        ASSERT_TRUE(out->done);
        EXPECT_FALSE(out->error) << out->errorMessage();
    }
    const auto extended = experimentalCalls();
    // The extended calls also carry other settings, so only those named setDecoderStrategy are
    // counted.
    EXPECT_EQ(std::count_if(extended.begin(), extended.end(),
                            [](const auto& call) { return call.first == "setDecoderStrategy"; }),
              1);
    EXPECT_EQ(trtc::test::callsNamed("stopScreenCapture").size(), 1u);
    for (const auto& out : {qos, main, sub}) EXPECT_FALSE(out->done);
    EXPECT_TRUE(trtc::test::callsNamed("setNetworkQosParam").empty());
    // Opening the gate lets the microphone start finish and frees the lock; the waiting settings
    // then follow without being asked again. The single setNetworkQosParam at the end shows that
    // the delayed call was made once and not lost.
    resetGate->complete();
    resetGate.reset();
    window.scheduler.runUntilIdle();
    for (const auto& out : {mic, qos, main, sub}) {
        ASSERT_TRUE(out->done);
        EXPECT_FALSE(out->error) << out->errorMessage();
    }
    EXPECT_EQ(trtc::test::callsNamed("setNetworkQosParam").size(), 1u);
}

}  // namespace
}  // namespace trtccubit
