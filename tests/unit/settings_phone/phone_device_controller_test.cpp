// A phone device page's controller over a test scope on the SDK stand-in:
// the page's data, the choice and the preview's re-attachment, the test
// toggles and what leaving the page stops.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/cubits/settings_cubit_state.h"
#include "feature/parts/settings/phone/settings_phone_device_controller.h"
#include "testsupport/settings_screen_fixture.h"
#include "testsupport/test_main.h"

namespace {

using app::DeviceEntryState;
using app::SettingsPhoneDeviceController;

// The device manager's calls of these names, in order.
std::vector<std::string> callsOf(const std::vector<std::string>& names) {
    // The log is the outer loop, so the result keeps the order of the calls whatever order the
    // names are given in. The names come back without their prefix, ready to compare with the ones
    // passed in.
    std::vector<std::string> out;
    for (const auto& call : trtc::test::callLog())
        for (const std::string& name : names)
            if (call.name == "TXDeviceManager." + name) out.push_back(name);
    return out;
}

// Checks the plain function that turns an entry, a saved id and the forced flag into the page's
// data; no controller or scope is involved.
TEST(SettingsPhoneDeviceDataTest, ThePageWaitsOnlyWhileOptionsLoadAndNoneIsListed) {
    const std::vector<app::DeviceOption> options{{"mic-1", "Desk Microphone"}, {"mic-2", "Headset Mic"}};
    struct Case {
        const char* name;
        std::vector<app::DeviceOption> options;
        bool loading;
        std::optional<std::string> id;
        bool forced;
        bool waiting;
        // A null value, not an empty string, stands for no selection.
        QVariant selectedId;
        bool menuOffered;
    };
    // Waiting needs both loading and an empty list: with options listed, a reload keeps showing
    // "mic-2" and merely withholds the menu. An empty list that is not loading does not wait, but
    // has no menu either. The unlisted "mic-9" falls back to the first option, "mic-1", and a
    // forced device keeps its selection while losing the menu.
    const std::vector<Case> cases{
        {"loading, none listed", {}, true, "mic-2", false, true, QVariant::fromValue(nullptr), false},
        {"not loaded yet", {}, false, std::nullopt, false, false, QVariant::fromValue(nullptr), false},
        {"listed, reloading", options, true, "mic-2", false, false, "mic-2", false},
        {"saved id listed", options, false, "mic-2", false, false, "mic-2", true},
        {"saved id gone", options, false, "mic-9", false, false, "mic-1", true},
        {"forced", options, false, "mic-2", true, false, "mic-2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceEntryState entry;
        entry.options = c.options;
        entry.isLoadingOptions = c.loading;
        const app::SettingsPhoneDeviceData data = app::settingsPhoneDeviceData(entry, c.id, c.forced);
        EXPECT_EQ(data.waiting, c.waiting);
        EXPECT_EQ(data.selectedIdValue(), c.selectedId);
        EXPECT_EQ(data.enabled, !c.forced);
        EXPECT_EQ(data.menuOffered(), c.menuOffered);
    }
}

TEST(SettingsPhoneDeviceDataTest, TheLevelBarLightsTheLevelsTenthsRoundedUp) {
    // The bar has ten segments: 0.01 is a tenth of a segment and lights 1, 0.5 is exactly 5 and
    // stays 5, 0.55 gives 5.5 and lights 6. A level of 1.3 would give 13 and is capped at 10.
    const std::vector<std::pair<double, int>> cases{{0, 0}, {0.01, 1}, {0.5, 5}, {0.55, 6}, {1, 10}, {1.3, 10}};
    for (const auto& [level, lit] : cases) {
        SCOPED_TRACE(level);
        DeviceEntryState entry;
        entry.level = level;
        EXPECT_EQ(app::settingsPhoneDeviceData(entry, std::nullopt, false).litSegments(), lit);
    }
}

// The holder is started once in the constructor, before any page opens. Pages are locals of the
// test bodies and the scope is a member, so a page is gone before its scope.
class SettingsPhoneDeviceControllerTest : public settingstest::SettingsScreenFixture {
protected:
    SettingsPhoneDeviceControllerTest() {
        scope = makeScope();
        start(scope->deviceCubit()->initialize());
    }
    // Scope and type are both set before mount(), so the page never mounts without knowing which
    // device it shows.
    std::unique_ptr<SettingsPhoneDeviceController> openPage(const char* type) {
        auto page = std::make_unique<SettingsPhoneDeviceController>(viewServices());
        page->setScope(scope.get());
        page->setTypeName(type);
        page->mount();
        settle();
        return page;
    }

    std::unique_ptr<settingstest::TestSettingsScope> scope;
};

TEST_F(SettingsPhoneDeviceControllerTest, ChoosingACameraKeepsThePreviewOnItsViewAndLeavingDetachesIt) {
    auto page = openPage("camera");
    EXPECT_EQ(page->data().selectedLabel(), "Front Camera");
    // Drops the calls made while opening, so the counts below begin with the preview.
    trtc::test::clearCallLog();
    // No real view is needed: 41 just has to come back in the arguments of the SDK call.
    page->previewCreated(41);
    settle();
    EXPECT_EQ(page->previewViewId(), 41);
    EXPECT_TRUE(page->data().running);
    EXPECT_EQ(callsOf({"startCameraDeviceTest"}).size(), 1u);

    // The camera already shown, then the other one: each choice is stored
    // and the preview attached to the same view again.
    for (const char* id : {"cam-1", "cam-2"}) {
        SCOPED_TRACE(id);
        // Counted per choice, because choosing the camera already shown must still be stored and
        // must not be skipped as unchanged.
        const int dispatches = controller.dispatches;
        const size_t before = callsOf({"startCameraDeviceTest"}).size();
        page->select(id);
        settle();
        EXPECT_EQ(controller.dispatches, dispatches + 1);
        EXPECT_EQ(controller.state().localSettings.cameraDeviceId, id);
        const auto starts = trtc::test::callsNamed("TXDeviceManager.startCameraDeviceTest");
        // An ASSERT, since back() on an empty list would be undefined. The first attachment makes
        // one start, so the two choices bring the count to 2 and then 3.
        ASSERT_EQ(starts.size(), before + 1);
        EXPECT_EQ(starts.back().args.dump(), R"({"viewId":41})");
    }
    EXPECT_EQ(page->data().selectedLabel(), "Document Camera");

    // A newer view before the earlier one is gone: the earlier one's end
    // leaves the newer view's preview alone.
    page->previewCreated(42);
    settle();
    // Cleared after view 42 has attached, so a stop found below can only come from the end of view
    // 41 or, later, from leaving the page.
    trtc::test::clearCallLog();
    page->previewDisposed(41);
    settle();
    EXPECT_EQ(page->previewViewId(), 42);
    EXPECT_TRUE(callsOf({"stopCameraDeviceTest"}).empty());

    // The scope outlives the page here, so its entry can still be read to see that the camera no
    // longer runs.
    page.reset();
    settle();
    EXPECT_EQ(callsOf({"stopCameraDeviceTest"}).size(), 1u) << "leaving the page detaches the preview";
    EXPECT_FALSE(scope->deviceCubit()->state().entryFor(app::ClassroomDeviceType::camera).isRunning);
}

TEST_F(SettingsPhoneDeviceControllerTest, TheTestButtonsFollowTheShownEntryAndLeavingStopsThem) {
    struct Case {
        const char* type;
        const char* startCall;
        const char* stopCall;
    };
    // The names are written out in full because the microphone's start and stop calls do not
    // mirror each other.
    const std::vector<Case> cases{{"speaker", "startSpeakerDeviceTest", "stopSpeakerDeviceTest"},
                                  {"microphone", "startMicDeviceTestAndPlayback", "stopMicDeviceTest"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // A forced device still tests.
        app::SettingsCubitState forced;
        // Both devices are forced at once, so the same state serves either case.
        forced.settingsForces.speakerDeviceId = "spk-2";
        forced.settingsForces.microphoneDeviceId = "mic-2";
        controller.setState(forced);
        auto page = openPage(c.type);
        EXPECT_FALSE(page->data().enabled);
        trtc::test::clearCallLog();

        // The device calls come once the tone is ready (off the window's thread).
        const auto callsReach = [&](size_t n) {
            // Polls, running settle() on every try, because the call may be logged some time after
            // the toggle. n counts starts and stops together since the log was cleared.
            return testsupport::waitUntil([&] {
                settle();
                return callsOf({c.startCall, c.stopCall}).size() >= n;
            });
        };
        page->toggleTest();
        ASSERT_TRUE(callsReach(1));
        EXPECT_TRUE(page->data().running);
        page->toggleTest();
        ASSERT_TRUE(callsReach(2));
        EXPECT_FALSE(page->data().running);
        // A third toggle leaves the test running, so that leaving the page has something to stop;
        // that stop is the fourth call, at index 3.
        page->toggleTest();
        ASSERT_TRUE(callsReach(3));
        ASSERT_TRUE(page->data().running);
        EXPECT_EQ(callsOf({c.startCall, c.stopCall}),
                  (std::vector<std::string>{c.startCall, c.stopCall, c.startCall}));

        page.reset();
        ASSERT_TRUE(callsReach(4)) << "leaving stops it";
        EXPECT_EQ(callsOf({c.startCall, c.stopCall})[3], c.stopCall);
        controller.setState({});
    }
}

TEST_F(SettingsPhoneDeviceControllerTest, APageWhoseHolderClosedLeavesWithoutTouchingIt) {
    auto page = openPage("speaker");
    // The test is running when the holder closes, which is the case where leaving the page would
    // otherwise send a stop.
    page->toggleTest();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return !callsOf({"startSpeakerDeviceTest"}).empty();
    }));
    scope->closeDeviceCubit();
    settle();
    // Cleared after the close has settled, so calls made by closing the holder are not blamed on
    // the page.
    trtc::test::clearCallLog();
    // Toggling, choosing and destroying the page each meet the closed holder; none of them may
    // reach the speaker's test calls.
    page->toggleTest();
    page->select("spk-2");
    page.reset();
    settle();
    EXPECT_TRUE(callsOf({"startSpeakerDeviceTest", "stopSpeakerDeviceTest"}).empty());
}

}  // namespace
