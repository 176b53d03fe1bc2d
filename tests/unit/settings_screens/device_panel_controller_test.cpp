// The device panel's controller over a settings scope and the SDK stand-in:
// what it shows of the holder and the settings, when it initialises the
// holder and attaches the preview, what leaving stops, and where choices go.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/parts/settings/device/device_panel_controller.h"
#include "testsupport/settings_screen_fixture.h"
#include "testsupport/test_main.h"

namespace {

using app::ClassroomDeviceType;
using app::DevicePanelController;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The device manager's calls as "name args", without the manager's prefix.
std::vector<std::string> deviceCalls() {
    // A logged TXDeviceManager.startCameraDeviceTest with its arguments becomes
    // startCameraDeviceTest {"viewId":77}. The log keeps growing until it is cleared, so tests
    // clear it just before the step they measure.
    std::vector<std::string> out;
    const std::string prefix = "TXDeviceManager.";
    for (const auto& call : trtc::test::callLog())
        if (call.name.rfind(prefix, 0) == 0) out.push_back(call.name.substr(prefix.size()) + " " + call.args.dump());
    return out;
}

std::vector<std::string> callsStartingWith(const std::string& start) {
    // The match is on the start of the text only, so a bare method name finds its calls whatever
    // their arguments.
    std::vector<std::string> out;
    for (const std::string& call : deviceCalls())
        if (call.rfind(start, 0) == 0) out.push_back(call);
    return out;
}

// A scope that gets its model and holder only after the panel was made, as
// a scope QML creates does when its own creation completes.
class LateScope final : public app::SettingsScreenScope {
public:
    // The holder goes in before the model, so that whoever acts on the model's arrival finds the
    // holder in place.
    void complete(settingstest::FakeSettingsController& controller, const app::LocaleSettings& locale,
                  std::shared_ptr<app::DeviceCubit> holder) {
        setDeviceCubit(std::move(holder));
        setModel(std::make_unique<app::SettingsCatalogModel>(controller, controller.changes(), locale));
    }
};

class DevicePanelControllerTest : public settingstest::SettingsScreenFixture {
protected:
    // With mount false the panel has its scope but is not mounted, which lets a test create the
    // view or read the data first. The panel is given a plain pointer, so the tests keep the scope
    // alive until the panel is gone.
    std::unique_ptr<DevicePanelController> makePanel(app::SettingsScreenScope* scope, bool mount = true) {
        auto panel = std::make_unique<DevicePanelController>(viewServices());
        panel->setScope(scope);
        if (mount) {
            panel->mount();
            // Initialising the holder goes on over later turns; settle() runs them, so a mounted
            // panel is returned with its lists filled.
            settle();
        }
        return panel;
    }
    // The screen above rebuilds after a settings change (the catalog's
    // model tells of every state).
    void screenRebuilds(app::SettingsScreenScope& scope) {
        // The signal is raised by hand to play the screen's part, whether or not the state has
        // changed.
        Q_EMIT scope.model()->changed();
        settle();
    }
};

TEST(DevicePanelMapTest, AnEntryIsShownWithItsSelectionResolvedAgainstItsOptions) {
    // Every field differs from an empty entry, so one that the mapping forgot to copy would show.
    app::DeviceEntryState entry;
    entry.options = {{"__default__", "System Default Microphone"}, {"mic-1", "Desk Microphone"}};
    entry.isLoadingOptions = true;
    entry.isRunning = true;
    entry.level = 0.4;
    entry.message = "Speak into the microphone";
    entry.errorMessage = "Failed";
    struct Case {
        const char* name;
        bool withOptions;
        std::optional<std::string> preferred;
        std::optional<std::string> selected;
    };
    const std::vector<Case> cases{
        {"preferred and listed", true, "mic-1", "mic-1"},
        {"preferred but gone: the first option", true, "mic-gone", "__default__"},
        {"none preferred: the first option", true, std::nullopt, "__default__"},
        {"no options: none", false, "mic-1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::DeviceEntryState e = entry;
        if (!c.withOptions) e.options.clear();
        // Being enabled only passes through: the selection must come out the same for both values.
        for (const bool enabled : {true, false}) {
            const app::SettingsDeviceEntryData data = app::mapDeviceEntry(e, enabled, c.preferred);
            EXPECT_EQ(data.selectedDeviceId, c.selected);
            EXPECT_EQ(data.options, e.options);
            EXPECT_EQ(data.enabled, enabled);
            EXPECT_TRUE(data.isLoadingOptions);
            EXPECT_TRUE(data.isRunning);
            EXPECT_DOUBLE_EQ(data.level, 0.4);
            EXPECT_EQ(data.errorMessage, "Failed");
            EXPECT_EQ(data.errorText(), "Failed") << "the error is shown, the entry's message is not";
        }
    }
}

TEST_F(DevicePanelControllerTest, ThePreviewAttachesOnceBothTheViewAndTheListExistAndAgainOnACameraChange) {
    // Both orders run in one fixture, so each round makes its own scope, with a holder not yet
    // initialised.
    for (const bool viewFirst : {true, false}) {
        SCOPED_TRACE(viewFirst ? "the view before the list" : "the list before the view");
        // The first round ends with cam-2 chosen in the controller, which outlives the round.
        // Without this the second would start on cam-2 and its later choice would change nothing.
        controller.setState({});
        auto scope = makeScope();
        trtc::test::clearCallLog();
        auto panel = makePanel(scope.get(), /*mount=*/!viewFirst);
        if (viewFirst) {
            // The number is the view's id and must come back unchanged as viewId in the camera
            // call.
            panel->previewViewCreated(77);
            settle();
            EXPECT_THAT(callsStartingWith("startCameraDeviceTest"), IsEmpty()) << "nothing listed yet";
            panel->mount();
            settle();
        } else {
            // The list is already there at this point, so the missing view is the only thing that
            // holds the preview back.
            ASSERT_TRUE(scope->deviceCubit()->state().isInitialized);
            EXPECT_THAT(callsStartingWith("startCameraDeviceTest"), IsEmpty()) << "no view yet";
            panel->previewViewCreated(77);
            settle();
        }
        EXPECT_THAT(callsStartingWith("startCameraDeviceTest"), ElementsAre(R"(startCameraDeviceTest {"viewId":77})"));
        EXPECT_TRUE(panel->panelData().camera.isRunning);

        // A rebuild that changes none of the three attaches nothing more.
        trtc::test::clearCallLog();
        screenRebuilds(*scope);
        EXPECT_THAT(callsStartingWith("startCameraDeviceTest"), IsEmpty());

        // Another camera: the preview restarts on it.
        panel->choose("camera", "cam-2");
        // Choosing changes the settings; the rebuild then makes the panel read them again and move
        // the preview.
        screenRebuilds(*scope);
        EXPECT_EQ(controller.state().cameraDeviceId(), "cam-2");
        EXPECT_EQ(panel->panelData().camera.selectedDeviceId, "cam-2");
        const std::vector<std::string> calls = deviceCalls();
        const auto switched = std::find(calls.begin(), calls.end(), R"(setCurrentDevice {"type":2,"deviceId":"cam-2"})");
        ASSERT_NE(switched, calls.end());
        // Counting from the switch onwards finds one start after it, and the next check finds one
        // in the whole log. Together they rule out a start on the old camera before the switch.
        EXPECT_EQ(std::count(switched, calls.end(), R"(startCameraDeviceTest {"viewId":77})"), 1)
            << "restarted after the switch";
        EXPECT_THAT(callsStartingWith("startCameraDeviceTest"), ::testing::SizeIs(1));
        // The panel goes before the scope it points to.
        panel.reset();
        scope.reset();
    }
}

TEST_F(DevicePanelControllerTest, LeavingDetachesThePreviewThenStopsTheMicrophoneThenTheTone) {
    auto scope = makeScope();
    auto panel = makePanel(scope.get());
    panel->previewViewCreated(5);
    settle();
    panel->pressMicrophoneTest();
    settle();
    ASSERT_TRUE(panel->panelData().microphone.isRunning);
    panel->pressSpeakerTest();
    // The tone is copied off the window's thread before it plays.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        // settle() runs inside the wait, so that what the copying posts back to the window is
        // handled between two looks at the log.
        settle();
        return !callsStartingWith("startSpeakerDeviceTest").empty();
    }));
    ASSERT_TRUE(panel->panelData().speaker.isRunning);
    const std::shared_ptr<app::DeviceCubit> holder = scope->deviceCubit();

    // Only calls made by leaving are to be counted, so the starts above are cleared away.
    trtc::test::clearCallLog();
    panel.reset();
    settle();
    std::vector<std::string> stops;
    // Each call is cut at its first space, which leaves the bare method name; only the order of
    // the stops matters here.
    for (const std::string& call : deviceCalls())
        if (call.rfind("stop", 0) == 0) stops.push_back(call.substr(0, call.find(' ')));
    EXPECT_THAT(stops, ElementsAre("stopCameraDeviceTest", "stopMicDeviceTest", "stopSpeakerDeviceTest"));
    for (ClassroomDeviceType type : app::kClassroomDeviceTypes)
        EXPECT_FALSE(holder->state().entryFor(type).isRunning) << toString(type);
    EXPECT_FALSE(holder->isClosed()) << "the holder lives on with its scope";
}

TEST_F(DevicePanelControllerTest, ASecondVisitFindsTheHolderInitialisedAndInitialisesNothingAgain) {
    auto scope = makeScope();
    // The first visit is a panel that is mounted and destroyed at once. The holder it initialised
    // stays with the scope.
    makePanel(scope.get()).reset();
    settle();
    trtc::test::clearCallLog();
    // The data is read before mounting, so the lists can only come from what the holder already
    // has.
    auto again = makePanel(scope.get(), /*mount=*/false);
    EXPECT_FALSE(again->panelData().isInitializing);
    EXPECT_EQ(again->panelData().speaker.options.size(), 3u) << "the lists at once";
    again->mount();
    settle();
    EXPECT_THAT(callsStartingWith("getDevicesList"), IsEmpty());
}

TEST_F(DevicePanelControllerTest, AHolderTheScopeClosedIsLeftAlone) {
    auto scope = makeScope();
    auto panel = makePanel(scope.get());
    panel->previewViewCreated(9);
    settle();
    scope->closeDeviceCubit();
    // The log is cleared after the holder is closed, so calls made by the closing itself do not
    // count. What follows takes the panel through its tests, the loss of its view and its own end.
    trtc::test::clearCallLog();

    panel->pressMicrophoneTest();
    panel->pressSpeakerTest();
    panel->previewViewDisposed();
    panel.reset();
    settle();
    EXPECT_THAT(deviceCalls(), IsEmpty()) << "the SDK's devices may belong to another screen by now";
}

TEST_F(DevicePanelControllerTest, AScopeThatGetsItsHolderLateInitialisesItThen) {
    // This scope only lends its holder. No panel is attached to it, so the holder stays
    // uninitialised until the late scope shares it.
    auto source = makeScope();
    LateScope scope;
    // The panel is mounted on a scope that has neither model nor holder, and must wait without
    // failing.
    auto panel = makePanel(&scope);
    EXPECT_TRUE(panel->isMounted());
    panel->previewViewCreated(11);
    settle();
    EXPECT_FALSE(source->deviceCubit()->state().isInitialized);

    scope.complete(controller, locale, source->deviceCubit());
    settle();
    EXPECT_TRUE(source->deviceCubit()->state().isInitialized);
    // The view came before the holder did, so its id must have been remembered to appear here.
    EXPECT_THAT(callsStartingWith("startCameraDeviceTest"), ElementsAre(R"(startCameraDeviceTest {"viewId":11})"));
    panel.reset();
}

TEST_F(DevicePanelControllerTest, ChoicesGoToTheSettingsAsTheyStoreThem) {
    // The two ids take different ways: the microphone's is a stored choice that no listed device
    // matches, the camera's is forced and overrides what is stored.
    app::SettingsCubitState initial;
    initial.localSettings.microphoneDeviceId = "mic-gone";
    initial.settingsForces.cameraDeviceId = "cam-2";
    controller.setState(initial);
    auto scope = makeScope();
    auto panel = makePanel(scope.get());
    const app::SettingsDevicePanelData& data = panel->panelData();
    EXPECT_EQ(data.microphone.selectedDeviceId, "__default__") << "a stored id no longer listed";
    EXPECT_EQ(data.microphone.shownLabel(), "System Default Microphone");
    EXPECT_FALSE(data.camera.enabled);
    EXPECT_FALSE(data.camera.tappable());
    EXPECT_EQ(data.camera.selectedDeviceId, "cam-2") << "the forced camera";
    EXPECT_TRUE(data.speaker.enabled);

    // The default entry has an id in the list only. Storing none lets the setting keep following
    // the system's default.
    panel->choose("microphone", "__default__");
    ASSERT_EQ(controller.dispatches, 1);
    EXPECT_EQ(controller.state().localSettings.microphoneDeviceId, std::nullopt) << "the default stores no id";
    panel->choose("camera", "cam-1");
    EXPECT_EQ(controller.state().cameraDeviceId(), "cam-2") << "a forced device keeps its id";
    panel->choose("speaker", "spk-2");
    EXPECT_EQ(controller.state().localSettings.speakerDeviceId, "spk-2");
    panel->choose("printer", "p-1");
    // The microphone, the camera and the speaker make three. The forced camera's choice is
    // therefore dispatched too, and its id holds because the force wins when the state is read.
    EXPECT_EQ(controller.dispatches, 3) << "an unknown type changes nothing";
}

}  // namespace
