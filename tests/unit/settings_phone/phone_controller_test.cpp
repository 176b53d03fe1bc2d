// The phone layout's controller over a test scope: the holder it starts, the
// rows it rebuilds as the holder and the settings change, its pages and the
// back chain.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "feature/cubits/settings_cubit_state.h"
#include "feature/packages/settings_screen/catalog/settings_item_gadgets.h"
#include "feature/parts/settings/phone/settings_phone_controller.h"
#include "testsupport/gated_device_adapter.h"
#include "testsupport/settings_screen_fixture.h"
#include "testsupport/test_main.h"

namespace {

using app::ClassroomDeviceType;
using app::SettingsPhoneController;
using Page = SettingsPhoneController::Page;

// Each test builds a controller over a scope, changes one of the inputs it follows (the gated
// adapter, the settings state, the locale) and reads back its sections, page and title. The scope
// stays owned by the test and is created before the view, so the view is destroyed first. Adapter
// and locale changes are followed by settle() before the checks, while settings changes are
// checked as soon as setState returns. Page changes go through tapItem, back or the open methods,
// and a request to leave the whole screen shows up as a signal.
class SettingsPhoneControllerTest : public settingstest::SettingsScreenFixture {
protected:
    // The card flag and the scope are set before mount(), so mounting already sees both. The scope
    // is handed over as a plain pointer and must outlive the returned view.
    std::unique_ptr<SettingsPhoneController> makeView(app::SettingsScreenScope* scope, bool showDeviceSettings) {
        auto view = std::make_unique<SettingsPhoneController>(viewServices());
        view->setShowDeviceSettings(showDeviceSettings);
        view->setScope(scope);
        view->mount();
        settle();
        return view;
    }
    // The trailing texts of the device card's rows.
    static std::vector<QString> deviceLabels(const SettingsPhoneController& view) {
        // Stays empty when the view has no device card, so a missing card fails a comparison
        // instead of passing unnoticed.
        std::vector<QString> out;
        for (const QVariant& s : view.sections()) {
            const auto section = s.value<app::SettingsSectionGadget>();
            if (section.section != "device") continue;
            for (const QVariant& item : section.items) out.push_back(item.value<app::SettingsItemGadget>().trailingText);
        }
        return out;
    }
};

TEST_F(SettingsPhoneControllerTest, ItStartsTheScopesHolderAlsoWithoutTheDeviceCard) {
    for (bool showDeviceSettings : {false, true}) {
        SCOPED_TRACE(showDeviceSettings);
        auto adapter = std::make_shared<testsupport::GatedDeviceAdapter>();
        // Holds the start open so the state in between can be seen; without it settle() could run
        // straight through to initialized.
        adapter->holdStart = true;
        auto scope = makeScope(std::nullopt, adapter);
        // Taken before the view exists, so the last check can tell that the view used the scope's
        // own holder and did not cause a new one.
        const std::shared_ptr<app::DeviceCubit> holder = scope->deviceCubit();
        auto view = makeView(scope.get(), showDeviceSettings);
        // The test never calls initialize() itself, so a start in progress here comes from
        // mounting the view.
        EXPECT_TRUE(holder->state().isInitializing);
        adapter->started.complete();
        settle();
        EXPECT_TRUE(holder->state().isInitialized);
        EXPECT_EQ(scope->deviceCubit(), holder);
    }
}

TEST_F(SettingsPhoneControllerTest, TheDeviceRowsFollowTheHoldersOptionsAndTheSavedIds) {
    auto adapter = std::make_shared<testsupport::GatedDeviceAdapter>();
    adapter->holdOptions = true;
    // One list answers for speaker, microphone and camera, which is why the three rows read alike
    // until ids are saved.
    adapter->options = {{"d1", "Device One"}, {"d2", "Device Two"}};
    auto scope = makeScope(std::nullopt, adapter);
    auto view = makeView(scope.get(), true);
    EXPECT_EQ(deviceLabels(*view), (std::vector<QString>{"Default Device", "Default Device", "Default Device"}))
        << "no devices listed yet";

    adapter->optionsGate.complete();
    settle();
    EXPECT_EQ(deviceLabels(*view), (std::vector<QString>{"Device One", "Device One", "Device One"}));

    app::SettingsCubitState saved;
    saved.localSettings.microphoneDeviceId = "d2";
    saved.localSettings.cameraDeviceId = "d-gone";
    // Nothing is saved for the speaker, so it shows the first option; "d2" is listed and shows
    // Device Two; "d-gone" is not listed and falls back to Device One. There is no settle() here,
    // so the rows must be rebuilt by the time setState returns.
    controller.setState(saved);
    EXPECT_EQ(deviceLabels(*view), (std::vector<QString>{"Device One", "Device Two", "Device One"}));
}

TEST_F(SettingsPhoneControllerTest, PagesExcludeEachOtherAndBackClosesThemBeforeLeaving) {
    app::SettingsCubitState forced;
    forced.settingsForces.cameraDeviceId = "cam-2";
    forced.selectedSection = app::SettingsSection::uploadLog;
    controller.setState(forced);
    auto scope = makeScope();
    auto view = makeView(scope.get(), true);
    // The count is never reset, so Step::leaves is the total so far and not the number for that
    // step.
    QSignalSpy leave(view.get(), &SettingsPhoneController::leaveRequested);
    EXPECT_EQ(view->currentPage(), Page::list) << "the scope's section does not choose the page";
    EXPECT_EQ(view->title(), "Settings");

    view->tapItem("phone_device_camera");
    EXPECT_EQ(view->currentPage(), Page::list) << "a locked row does not open";
    view->tapItem("isAcousticEchoCancellationEnabled");
    EXPECT_EQ(view->currentPage(), Page::list) << "only navigation rows open pages";

    struct Step {
        const char* action;  // a row's key, or "back"
        Page page;
        QString deviceType;
        QString title;
        int leaves;
    };
    // The steps run on one view, each starting from the page the last one left. Microphone, upload
    // and speaker open straight after one another, yet a single back then reaches the list: a page
    // replaces the one before it and does not stack. Only the final back, pressed on the list,
    // asks to leave.
    const std::vector<Step> steps{
        {"phone_device_microphone", Page::device, "microphone", "Microphone", 0},
        {"uploadLog", Page::uploadLog, "", "Upload Logs", 0},
        {"phone_device_speaker", Page::device, "speaker", "Speaker", 0},
        {"back", Page::list, "", "Settings", 0},
        {"uploadLog", Page::uploadLog, "", "Upload Logs", 0},
        {"back", Page::list, "", "Settings", 0},
        {"back", Page::list, "", "Settings", 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        // Compared as a std::string, since == between two const char* would compare addresses.
        if (std::string(s.action) == "back")
            view->back();
        else
            view->tapItem(s.action);
        EXPECT_EQ(view->currentPage(), s.page);
        // Empty on the list and on the upload page, so a type left over from an earlier device
        // page would fail here.
        EXPECT_EQ(view->property("deviceType").toString(), s.deviceType);
        EXPECT_EQ(view->title(), s.title);
        EXPECT_EQ(leave.count(), s.leaves);
    }

    // A page stays open when its row is locked later.
    view->tapItem("phone_device_speaker");
    // Starts from the current state, so the camera's lock stays while the speaker's is added.
    app::SettingsCubitState speakerForced = controller.state();
    speakerForced.settingsForces.speakerDeviceId = "spk-1";
    controller.setState(speakerForced);
    EXPECT_EQ(view->currentPage(), Page::device);
    EXPECT_TRUE(view->hasLockedItem());
}

TEST_F(SettingsPhoneControllerTest, TheTitleFollowsTheLanguage) {
    auto scope = makeScope();
    auto view = makeView(scope.get(), true);
    view->openDevicePage(ClassroomDeviceType::camera);
    EXPECT_EQ(view->title(), "Camera");
    locale.setLocaleSync(app::AppLocale::zhHans);
    settle();
    EXPECT_EQ(view->title(), "摄像头");
    // The list's title must be in the new language too, although the list was not showing when the
    // language changed.
    view->back();
    EXPECT_EQ(view->title(), "设置");
    view->openUploadLogPage();
    EXPECT_EQ(view->title(), "上传日志");
}

}  // namespace
