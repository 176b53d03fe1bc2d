// The device holder over the SDK stand-in: options, selection, apply, the
// camera preview, the microphone test and its level meter, and its life.
#include <gmock/gmock.h>

#include "device_fixture.h"
#include "testsupport/gated_device_adapter.h"
#include "testsupport/test_main.h"

namespace devicetest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Joins each id and label as "id=label", so that one list comparison checks ids, texts, order and
// count together.
std::vector<std::string> labels(const std::vector<DeviceOption>& options) {
    std::vector<std::string> out;
    for (const auto& o : options) out.push_back(o.id + "=" + o.label);
    return out;
}

// --- options ---

TEST_F(DeviceCubitTest, OptionsOfEveryKindOfDeviceList) {
    // The list is given to the SDK under its own device type and read back from the entry of the
    // matching classroom type, so each case names both.
    struct Case {
        const char* name;
        TXMediaDeviceType sdk;
        ClassroomDeviceType type;
        std::vector<trtc::TXDeviceInfo> devices;
        std::vector<std::string> expected;
    };
    // Numbers in made-up ids and labels are positions in the list after the virtual audio devices
    // are taken out. In the mixed speaker case "  trtc audio device 2 " is dropped despite its
    // spaces and lower case, so the unnamed speaker behind it becomes Speaker 1. "TRTC Audio
    // Devices" is not a match and stays. A missing id and a missing name are filled in separately:
    // the camera {"", "Back"} gets the id camera-2 but keeps its label, while {"c3", ""} keeps its
    // id and is labelled Camera 3.
    const std::vector<Case> cases = {
        {"named microphones after the default", TXMediaDeviceType::mic, ClassroomDeviceType::microphone,
         {{"m1", "USB Mic"}, {"m2", "Webcam Mic"}},
         {"__default__=System Default Microphone", "m1=USB Mic", "m2=Webcam Mic"}},
        {"unnamed microphones with empty ids", TXMediaDeviceType::mic, ClassroomDeviceType::microphone,
         {{"", ""}, {"", ""}},
         {"__default__=System Default Microphone", "ClassroomDeviceType.microphone-1=Microphone 1",
          "ClassroomDeviceType.microphone-2=Microphone 2"}},
        {"only the virtual device", TXMediaDeviceType::mic, ClassroomDeviceType::microphone,
         {{"virt", "TRTC Audio Device"}}, {"__default__=System Default Microphone"}},
        {"virtual speaker among real ones, positions count what is left", TXMediaDeviceType::speaker,
         ClassroomDeviceType::speaker, {{"v", "  trtc audio device 2 "}, {"", ""}, {"s2", "TRTC Audio Devices"}},
         {"__default__=System Default Speaker", "ClassroomDeviceType.speaker-1=Speaker 1",
          "s2=TRTC Audio Devices"}},
        {"duplicates are listed as the system lists them", TXMediaDeviceType::speaker, ClassroomDeviceType::speaker,
         {{"s1", "Speaker"}, {"s1", "Speaker"}},
         {"__default__=System Default Speaker", "s1=Speaker", "s1=Speaker"}},
        {"cameras have no default entry", TXMediaDeviceType::camera, ClassroomDeviceType::camera,
         {{"c1", "Front"}, {"", "Back"}, {"c3", ""}},
         {"c1=Front", "ClassroomDeviceType.camera-2=Back", "c3=Camera 3"}},
        {"a camera named like the virtual audio device stays", TXMediaDeviceType::camera, ClassroomDeviceType::camera,
         {{"c1", "TRTC Audio Device"}}, {"c1=TRTC Audio Device"}},
        {"no camera gives the default entry", TXMediaDeviceType::camera, ClassroomDeviceType::camera, {},
         {"__default__=System Default Camera"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trtc::test::setDevices(c.sdk, c.devices);
        auto& holder = make();
        run(holder.initialize());
        EXPECT_THAT(labels(entry(c.type).options), ::testing::ElementsAreArray(c.expected));
        EXPECT_FALSE(entry(c.type).isLoadingOptions);
        EXPECT_EQ(entry(c.type).errorMessage, std::nullopt);
        // Ends this holder before the next case replaces the device list. The reference above
        // dangles from here on, so nothing may use it after this line.
        cubit.reset();
    }
}

TEST_F(DeviceCubitTest, OptionsKeepTheLanguageTheyWereLoadedInUntilReloaded) {
    trtc::test::setDevices(TXMediaDeviceType::mic, {{"", ""}});
    auto& holder = make();
    run(holder.initialize());
    // Labels are made when the list is loaded and then stored, so a change of language alone
    // leaves them as they were.
    locale.setLocaleSync(app::AppLocale::zhHans);
    EXPECT_THAT(labels(entry(ClassroomDeviceType::microphone).options),
                ElementsAre("__default__=System Default Microphone", "ClassroomDeviceType.microphone-1=Microphone 1"));
    // The reload builds the labels anew in Chinese. The made-up id stays the same, so a choice
    // stored under it still matches.
    run(holder.reloadOptions(ClassroomDeviceType::microphone));
    EXPECT_THAT(labels(entry(ClassroomDeviceType::microphone).options),
                ElementsAre("__default__=系统默认麦克风", "ClassroomDeviceType.microphone-1=麦克风 1"));
}

TEST_F(DeviceCubitTest, InitializeSetsTheSdkUpOnceAndLoadsEveryType) {
    auto& holder = make();
    std::vector<std::pair<bool, bool>> flags;
    // Keeps a pair only when it differs from the last one, because other state changes during
    // loading would repeat it. The two flags must change in one step: an extra (false, false) or
    // (true, true) between them would fail the check.
    auto sub = holder.listen([&](const app::DeviceCubitState& s) {
        if (flags.empty() || flags.back() != std::pair(s.isInitializing, s.isInitialized))
            flags.emplace_back(s.isInitializing, s.isInitialized);
    });
    run(holder.initialize());
    EXPECT_THAT(flags, ElementsAre(std::pair(true, false), std::pair(false, true)));

    std::vector<std::string> setup;
    for (const auto& call : trtc::test::callLog()) {
        if (call.name == "TXDeviceManager.getDevicesList") setup.push_back("list " + call.args.dump());
        if (call.name == "enableAudioVolumeEvaluation" || call.name == "setLocalRenderParams")
            setup.push_back(call.name + " " + call.args.dump());
    }
    // Five calls are the two setup calls and one listing each for microphone, speaker and camera.
    // The setup calls have to come before the first listing.
    ASSERT_EQ(setup.size(), 5u);
    EXPECT_THAT(setup[0], ::testing::HasSubstr("enableAudioVolumeEvaluation"));
    EXPECT_THAT(setup[0], ::testing::HasSubstr("\"interval\":300"));
    EXPECT_THAT(setup[1], ::testing::HasSubstr("setLocalRenderParams"));
    EXPECT_THAT(setup[2], ::testing::HasSubstr("list"));

    // A second initialize (and one during the first) does nothing.
    trtc::test::clearCallLog();
    run(holder.initialize());
    EXPECT_THAT(trtc::test::callLog(), IsEmpty());
    EXPECT_EQ(trtc::test::callsNamed("destroySharedInstance").size(), 0u);
}

TEST_F(DeviceCubitTest, AFailedSetupPutsItsMessageOnEveryEntryAndCanBeRetried) {
    trtc::test::failCall("enableAudioVolumeEvaluation", -3);
    auto& holder = make();
    run(holder.initialize());
    // Both flags have to be false after a failure. If either stayed set, the retry below would be
    // taken for a second initialize and do nothing.
    EXPECT_FALSE(holder.state().isInitialized);
    EXPECT_FALSE(holder.state().isInitializing);
    for (ClassroomDeviceType type : app::kClassroomDeviceTypes) EXPECT_TRUE(entry(type).errorMessage) << toString(type);

    trtc::test::clearFailures();
    // A successful retry also has to wipe the messages the failed attempt left on the entries.
    run(holder.initialize());
    EXPECT_TRUE(holder.state().isInitialized);
    for (ClassroomDeviceType type : app::kClassroomDeviceTypes)
        EXPECT_EQ(entry(type).errorMessage, std::nullopt) << toString(type);
    // The failed attempt left no listener behind: one registration remains.
    EXPECT_EQ(trtc::test::callsNamed("registerListener").size() - trtc::test::callsNamed("unregisterListener").size(),
              1u);
}

// --- selection and apply ---

TEST_F(DeviceCubitTest, PreferredIdsResolveAgainstTheOptions) {
    struct Case {
        const char* name;
        ClassroomDeviceType type;
        // An empty optional means that nothing was chosen, which is a different input from an id
        // that is no longer listed.
        std::optional<std::string> preferred;
        std::string resolved;
        std::vector<std::string> calls;  // the SDK's device calls of that type's apply
    };
    // For a listed microphone the device is set first and following the system default is turned
    // off after it. When an audio id resolves to the default, no device is set and following is
    // just turned on. Cameras have no such call, so an unlisted camera id becomes the first listed
    // one, here cam-1. The type numbers in the calls are 0 for microphone, 1 for speaker and 2 for
    // camera.
    const std::vector<Case> cases = {
        {"listed microphone", ClassroomDeviceType::microphone, "mic-2", "mic-2",
         {R"(setCurrentDevice {"type":0,"deviceId":"mic-2"})",
          R"(enableFollowingDefaultAudioDevice {"type":0,"enable":false})"}},
        {"unknown microphone follows the default", ClassroomDeviceType::microphone, "gone", "__default__",
         {R"(enableFollowingDefaultAudioDevice {"type":0,"enable":true})"}},
        {"no microphone chosen follows the default", ClassroomDeviceType::microphone, std::nullopt, "__default__",
         {R"(enableFollowingDefaultAudioDevice {"type":0,"enable":true})"}},
        {"the default itself", ClassroomDeviceType::speaker, "__default__", "__default__",
         {R"(enableFollowingDefaultAudioDevice {"type":1,"enable":true})"}},
        {"listed camera", ClassroomDeviceType::camera, "cam-2", "cam-2", {R"(setCurrentDevice {"type":2,"deviceId":"cam-2"})"}},
        {"unlisted camera takes the first", ClassroomDeviceType::camera, "gone", "cam-1",
         {R"(setCurrentDevice {"type":2,"deviceId":"cam-1"})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The choices live in the fixture and outlast the holder, so the previous case's choice
        // has to be cleared.
        preferred = {};
        preferred[c.type] = c.preferred;
        auto& holder = make();
        run(holder.initialize());
        // Initialising selects devices too. Clearing the log and then reloading one type leaves
        // just that type's calls to compare.
        trtc::test::clearCallLog();
        run(holder.reloadOptions(c.type));
        EXPECT_EQ(deviceCalls(), c.calls);
        EXPECT_EQ(holder.deviceIdForPlatform(c.type), c.resolved);
        cubit.reset();
    }
}

TEST_F(DeviceCubitTest, SelectionChangesApplyOnlyWhatChangedAndReloadAlwaysReselects) {
    auto& holder = make();
    // Before initialisation nothing is applied.
    run(holder.applyDeviceSettings(app::DeviceSelection{"mic-2", "cam-2", "spk-2"}));
    EXPECT_THAT(trtc::test::callLog(), IsEmpty());
    initialized(holder);

    // Only the microphone differs from what initialising applied. The empty camera and speaker
    // choices still resolve to the first camera and the default speaker, so neither is called
    // again.
    selections.publish(app::DeviceSelection{"mic-2", std::nullopt, std::nullopt});
    settle();
    EXPECT_THAT(deviceCalls(), ElementsAre(R"(setCurrentDevice {"type":0,"deviceId":"mic-2"})",
                                           R"(enableFollowingDefaultAudioDevice {"type":0,"enable":false})"));
    // The same ids again (the camera still resolves to the first one): no call.
    trtc::test::clearCallLog();
    selections.publish(app::DeviceSelection{"mic-2", "cam-1", "__default__"});
    settle();
    EXPECT_THAT(deviceCalls(), IsEmpty());
    // Reloading reselects what the lookup says, applied or not.
    run(holder.reloadOptions(ClassroomDeviceType::speaker));
    EXPECT_THAT(deviceCalls(), ElementsAre(R"(enableFollowingDefaultAudioDevice {"type":1,"enable":true})"));
}

TEST_F(DeviceCubitTest, ARefusedSwitchShowsItsErrorAndIsTriedAgain) {
    auto& holder = make();
    initialized(holder);
    // The failure stays in force until clearFailures(), so the second attempt below is refused as
    // well.
    trtc::test::failCall("TXDeviceManager.setCurrentDevice", -1);
    selections.publish(app::DeviceSelection{std::nullopt, "cam-2", std::nullopt});
    settle();
    EXPECT_EQ(entry(ClassroomDeviceType::camera).errorMessage, "Failed to switch Camera.");

    locale.setLocaleSync(app::AppLocale::zhHans);
    // The same selection as before, yet it must reach the SDK again: a refused device may not be
    // recorded as applied, or this call would be skipped as unchanged. The Chinese text shows that
    // the message was made by this second attempt.
    run(holder.applyDeviceSettings(app::DeviceSelection{std::nullopt, "cam-2", std::nullopt}));
    EXPECT_EQ(entry(ClassroomDeviceType::camera).errorMessage, "切换摄像头失败。");

    trtc::test::clearFailures();
    trtc::test::clearCallLog();
    // With the failure lifted, the unchanged selection is sent once more, and its success clears
    // the error.
    run(holder.applyDeviceSettings(app::DeviceSelection{std::nullopt, "cam-2", std::nullopt}));
    EXPECT_THAT(deviceCalls(), ElementsAre(R"(setCurrentDevice {"type":2,"deviceId":"cam-2"})"));
    EXPECT_EQ(entry(ClassroomDeviceType::camera).errorMessage, std::nullopt);
}

TEST_F(DeviceCubitTest, AFollowingDefaultRefusalIsOnlyAWarning) {
    auto& holder = make();
    initialized(holder);
    trtc::test::failCall("TXDeviceManager.enableFollowingDefaultAudioDevice", -2);
    // Choosing a listed microphone makes two calls, and here just the second one, turning
    // following off, is refused. The device itself was switched, so the entry shows no error and
    // the refusal goes to the log with its result code.
    run(holder.applyDeviceSettings(app::DeviceSelection{"mic-1", std::nullopt, std::nullopt}));
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).errorMessage, std::nullopt);
    EXPECT_THAT(log.messagesAt(app::LogLevel::warning),
                ElementsAre("selectDevice: enableFollowingDefaultAudioDevice(Microphone, false) failed, result=-2"));
}

// --- camera preview ---

TEST_F(DeviceCubitTest, CameraPreviewAttachesTheSelectedCameraAndDetaches) {
    preferred[ClassroomDeviceType::camera] = "cam-2";
    auto& holder = make();
    initialized(holder);
    run(holder.attachCameraPreview(77));
    EXPECT_TRUE(entry(ClassroomDeviceType::camera).isRunning);
    EXPECT_EQ(entry(ClassroomDeviceType::camera).message,
              "Make sure the picture is clear and stable and the camera is capturing correctly.");
    // Counts finished attempts to open a camera or microphone. Later tests show it rising by one
    // for a refused attempt as well, and the preview and the microphone test share the one
    // counter.
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 1);
    EXPECT_EQ(trtc::test::localPreviewView(), 0) << "a device test is no session preview";
    // The order matters: the camera is selected first, then the microphone test is stopped, and
    // only then does the preview start. The stop is sent even though no microphone test was
    // running.
    EXPECT_THAT(deviceCalls(), ElementsAre(R"(setCurrentDevice {"type":2,"deviceId":"cam-2"})",
                                           R"(stopMicDeviceTest {})", R"(startCameraDeviceTest {"viewId":77})"));

    // A second attach moves the preview: the first is stopped first.
    trtc::test::clearCallLog();
    run(holder.attachCameraPreview(78));
    // Moving to view 78 runs the whole sequence again, including the camera selection, although
    // the camera has not changed.
    EXPECT_THAT(deviceCalls(), ElementsAre(R"(stopCameraDeviceTest {})",
                                           R"(setCurrentDevice {"type":2,"deviceId":"cam-2"})",
                                           R"(stopMicDeviceTest {})", R"(startCameraDeviceTest {"viewId":78})"));
    trtc::test::clearCallLog();
    run(holder.detachCameraPreview());
    EXPECT_FALSE(entry(ClassroomDeviceType::camera).isRunning);
    EXPECT_THAT(deviceCalls(), ElementsAre(R"(stopCameraDeviceTest {})"));
    // Nothing attached: nothing to stop.
    trtc::test::clearCallLog();
    // The holder remembers whether a preview is attached, so a repeated detach sends nothing to
    // the SDK.
    run(holder.detachCameraPreview());
    EXPECT_THAT(deviceCalls(), IsEmpty());
}

TEST_F(DeviceCubitTest, ARefusedPreviewShowsItsErrorAndStillCountsAsResolved) {
    auto& holder = make();
    initialized(holder);
    trtc::test::failCall("TXDeviceManager.startCameraDeviceTest", -1);
    run(holder.attachCameraPreview(5));
    EXPECT_FALSE(entry(ClassroomDeviceType::camera).isRunning);
    EXPECT_EQ(entry(ClassroomDeviceType::camera).errorMessage, "Failed to start the camera preview.");
    // A refused start still moves the counter, so it tells that the attempt has ended, not that it
    // worked. The outcome is in isRunning and errorMessage.
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 1);
    // The flag was cleared: the next attach runs.
    trtc::test::clearFailures();
    run(holder.attachCameraPreview(5));
    EXPECT_TRUE(entry(ClassroomDeviceType::camera).isRunning);
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 2);
}

TEST_F(DeviceCubitTest, AnAttachWhileOneIsUnderWayIsIgnored) {
    // This adapter can hold an attach open at its gate, which gives the test a moment when the
    // first attach has begun and not ended.
    auto adapter = std::make_shared<testsupport::GatedDeviceAdapter>();
    adapter->options = {{"c1", "Front"}};
    adapter->holdPreview = true;
    auto& holder = make(adapter);
    run(holder.initialize());
    auto first = start(holder.attachCameraPreview(1));
    auto second = start(holder.attachCameraPreview(2));
    // The second call ends at once without queueing: the adapter never sees view 2, and the first
    // attach is still waiting at the gate.
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(first->done);
    EXPECT_THAT(adapter->attaches, ElementsAre(1));
    adapter->previewGate.complete();
    settle();
    EXPECT_TRUE(first->done);
    // One and not two, because the ignored attach does not count as an attempt.
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 1);
    // Once the first has ended, the next runs.
    adapter->previewGate = async::Completer<void>();
    // The new gate is opened before the attach, so the third call passes straight through it.
    adapter->previewGate.complete();
    run(holder.attachCameraPreview(3));
    EXPECT_THAT(adapter->attaches, ElementsAre(1, 3));
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 2);
}

// --- microphone test ---

TEST_F(DeviceCubitTest, TheMicrophoneMeterFollowsTheTestVolume) {
    preferred[ClassroomDeviceType::microphone] = "mic-2";
    auto& holder = make();
    initialized(holder);
    trtc::test::setMicTestVolume(40);
    run(holder.startMicrophoneTest());
    EXPECT_TRUE(entry(ClassroomDeviceType::microphone).isRunning);
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).message,
              "Speak into the microphone and check whether the level bar reacts.");
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 1);
    // The mirror image of the preview: select the microphone, stop the camera test, then start
    // with playback. The interval of 300 asked for here is the step by which the test advances the
    // clock below.
    EXPECT_THAT(deviceCalls(), ElementsAre(R"(setCurrentDevice {"type":0,"deviceId":"mic-2"})",
                                           R"(enableFollowingDefaultAudioDevice {"type":0,"enable":false})",
                                           R"(stopCameraDeviceTest {})",
                                           R"(startMicDeviceTestAndPlayback {"interval":300,"playback":true})"));
    // The volume is already 40, but the level stays at 0 until the first report arrives.
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).level, 0.0);

    struct Step {
        int volume;
        double level;
    };
    // The level is the volume divided by 100 and capped at 1: 85 gives 0.85, while 250 gives 1.0
    // and not 2.5.
    for (const Step& s : {Step{40, 0.4}, Step{85, 0.85}, Step{0, 0.0}, Step{100, 1.0}, Step{250, 1.0}}) {
        trtc::test::setMicTestVolume(s.volume);
        advance(std::chrono::milliseconds(300));
        EXPECT_DOUBLE_EQ(entry(ClassroomDeviceType::microphone).level, s.level) << s.volume;
    }

    run(holder.stopMicrophoneTest());
    EXPECT_FALSE(entry(ClassroomDeviceType::microphone).isRunning);
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).level, 0.0);
    EXPECT_TRUE(entry(ClassroomDeviceType::microphone).message) << "the hint stays";
    // Three report intervals pass with the volume still set to 250. A meter still connected after
    // the stop would jump to 1.0.
    advance(std::chrono::milliseconds(900));
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).level, 0.0);
}

TEST_F(DeviceCubitTest, MicrophoneTestFailures) {
    auto& holder = make();
    initialized(holder);
    trtc::test::failCall("TXDeviceManager.startMicDeviceTestAndPlayback", -1);
    run(holder.startMicrophoneTest());
    EXPECT_FALSE(entry(ClassroomDeviceType::microphone).isRunning);
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).errorMessage, "Failed to start the microphone check.");
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 1);

    // A switch refused before the test fails the test with the switch text.
    trtc::test::clearFailures();
    // A listed microphone has to be chosen here. With none chosen, selecting would only turn
    // following on, and the failure set for setCurrentDevice would never be met.
    preferred[ClassroomDeviceType::microphone] = "mic-1";
    trtc::test::failCall("TXDeviceManager.setCurrentDevice", -1);
    run(holder.startMicrophoneTest());
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).errorMessage, "Failed to switch Microphone.");
    // The attempt ended before the test itself was started, and it still counts as resolved.
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 2);
}

TEST_F(DeviceCubitTest, StoppingTheMicrophoneBeforeAnyUseTouchesNoSdk) {
    auto& holder = make();
    run(holder.stopMicrophoneTest());
    // Nothing was initialised, so stopping has nothing to release and must not call the SDK merely
    // to find that out.
    EXPECT_THAT(trtc::test::callLog(), IsEmpty());
    EXPECT_FALSE(entry(ClassroomDeviceType::microphone).isRunning);
}

TEST_F(DeviceCubitTest, PreviewAndMicrophoneTestStopEachOtherInTheSdkOnly) {
    auto& holder = make();
    initialized(holder);
    run(holder.attachCameraPreview(9));
    run(holder.startMicrophoneTest());
    // The SDK's camera test was stopped, the camera entry still says running.
    EXPECT_TRUE(entry(ClassroomDeviceType::camera).isRunning);
    EXPECT_TRUE(entry(ClassroomDeviceType::microphone).isRunning);
    const auto calls = deviceCalls();
    // The one stop comes from starting the microphone test. Attaching the first preview sends
    // none, since there was no earlier preview to stop.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), R"(stopCameraDeviceTest {})"), 1);
}

TEST_F(DeviceCubitTest, WithoutADeviceManagerEveryTypeFallsBackAndTheTestsSayWhy) {
    trtc::test::setDeviceManagerAvailable(false);
    preferred[ClassroomDeviceType::microphone] = "mic-2";
    auto& holder = make();
    run(holder.initialize());
    // A missing device manager is not a setup failure: the lists come out empty, so each type,
    // cameras included, gets its default entry.
    EXPECT_TRUE(holder.state().isInitialized);
    EXPECT_THAT(labels(entry(ClassroomDeviceType::speaker).options), ElementsAre("__default__=System Default Speaker"));
    EXPECT_THAT(labels(entry(ClassroomDeviceType::microphone).options),
                ElementsAre("__default__=System Default Microphone"));
    EXPECT_THAT(labels(entry(ClassroomDeviceType::camera).options), ElementsAre("__default__=System Default Camera"));
    for (ClassroomDeviceType type : app::kClassroomDeviceTypes)
        EXPECT_EQ(entry(type).errorMessage, std::nullopt) << "selecting does nothing and fails nothing";

    run(holder.startMicrophoneTest());
    // The microphone test has its own text for a missing device manager, while the camera preview
    // shows the same text as for a refused start.
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).errorMessage, "Microphone check is unavailable.");
    EXPECT_FALSE(entry(ClassroomDeviceType::microphone).isRunning);
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 1);
    run(holder.attachCameraPreview(4));
    EXPECT_EQ(entry(ClassroomDeviceType::camera).errorMessage, "Failed to start the camera preview.");
    EXPECT_EQ(holder.state().mediaAccessResolvedGeneration, 2);
    auto tone = start(holder.playSpeakerTest());
    // The tone is started and then polled, with queued work settled on each turn, until its task
    // has ended. The wait is checked too, so a tone that never ends fails the test.
    EXPECT_TRUE(testsupport::waitUntil([&] {
        settle();
        return tone->done;
    }));
    EXPECT_EQ(entry(ClassroomDeviceType::speaker).errorMessage, "Failed to play the speaker test tone.");
    EXPECT_THAT(deviceCalls(), IsEmpty());

    // In the window's language at the moment of the failure.
    locale.setLocaleSync(app::AppLocale::zhHans);
    // The text is chosen when the failure happens, so the same failure now reads in Chinese.
    run(holder.startMicrophoneTest());
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).errorMessage, "麦克风检测不可用。");
}

// --- life ---

TEST_F(DeviceCubitTest, CloseReleasesTheSdkButKeepsItsInstance) {
    auto& holder = make();
    initialized(holder);
    trtc::test::setMicTestVolume(60);
    run(holder.attachCameraPreview(3));
    run(holder.startMicrophoneTest());
    // Drops the calls made by starting both tests, so that just those made by close() are left to
    // compare.
    trtc::test::clearCallLog();
    holder.close();
    EXPECT_TRUE(holder.isClosed());
    // Closing sends all three stops whatever is running: no speaker test was started here, and its
    // stop is sent all the same.
    EXPECT_THAT(deviceCalls(), ElementsAre(R"(stopMicDeviceTest {})", R"(stopCameraDeviceTest {})",
                                           R"(stopSpeakerDeviceTest {})"));
    EXPECT_EQ(trtc::test::callsNamed("unregisterListener").size(), 1u);
    // The SDK instance is shared with sessions, so closing the settings takes away its own
    // listener but must not destroy the instance.
    EXPECT_THAT(trtc::test::callsNamed("destroySharedInstance"), IsEmpty());
    // Volumes reported later reach nobody; selections are no longer applied.
    trtc::test::injectEvent(trtc::TRTCCloudListener::onTestMicVolume, trtc::Json{{"volume", 90}});
    selections.publish(app::DeviceSelection{"mic-2", "cam-2", "spk-2"});
    settle();
    EXPECT_EQ(selections.listenerCount(), 0u);
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).level, 0.0);
    EXPECT_THAT(observer.errors, IsEmpty());
}

TEST_F(DeviceCubitTest, ASessionThatDestroyedTheInstanceLeavesTheSettingsWorking) {
    auto& holder = make();
    initialized(holder);
    // Destroys the instance on which the holder was initialised. The test that follows works only
    // if the holder does not keep relying on that old instance.
    trtc::TRTCCloud::destroySharedInstance();
    trtc::test::setMicTestVolume(30);
    run(holder.startMicrophoneTest());
    advance(std::chrono::milliseconds(300));
    // A level of 0.3 needs more than a successful start: the volume reports from the present
    // instance have to reach the holder too.
    EXPECT_DOUBLE_EQ(entry(ClassroomDeviceType::microphone).level, 0.3);
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).errorMessage, std::nullopt);
    holder.close();
}

TEST_F(DeviceCubitTest, AMalformedVolumeReportIsIgnored) {
    auto& holder = make();
    initialized(holder);
    run(holder.startMicrophoneTest());
    // The volume is missing, a string, then null. Reading any of these as a number without a check
    // would throw, and observer.errors has to stay empty.
    for (const trtc::Json& params : {trtc::Json::object(), trtc::Json{{"volume", "loud"}}, trtc::Json{{"volume", nullptr}}})
        trtc::test::injectEvent(trtc::TRTCCloudListener::onTestMicVolume, params);
    // This one is a number but below the range, so the level must end at 0.0 and not at -0.2.
    trtc::test::injectEvent(trtc::TRTCCloudListener::onTestMicVolume, trtc::Json{{"volume", -20}});
    settle();
    EXPECT_EQ(entry(ClassroomDeviceType::microphone).level, 0.0);
    EXPECT_THAT(observer.errors, IsEmpty());
}

}  // namespace
}  // namespace devicetest
