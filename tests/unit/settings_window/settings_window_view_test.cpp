// The settings window's view on its own, in a window environment on virtual
// time: its local copy, what a change reports and publishes, the report of
// the state it opened with, its scope and its device holder.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "feature/cubits/settings_cubit_state.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/packages/settings_screen/catalog/settings_catalog.h"
#include "feature/packages/settings_screen/catalog/settings_catalog_model.h"
#include "feature/packages/settings_window/settings_window_view.h"
#include "testsupport/settings_screen_fixture.h"

namespace {

using app::ClassroomDeviceType;
using app::DeviceSelection;
using app::SettingsCubitState;
using app::SettingsSection;
using app::SettingsWindowView;

// The base fixture supplies the window, the locale, the observer and the device services; this
// class adds recorders for what a view sends out. The callbacks handed to a view capture this
// fixture, so a view has to be gone before the fixture is. The tests ensure that by holding each
// view in a local variable.
class SettingsWindowViewTest : public settingstest::SettingsScreenFixture {
protected:
    // The view gets plain pointers to the fixture's locale and observer, so a test can switch the
    // language later through the same object the view was given.
    SettingsWindowView::Services services() {
        SettingsWindowView::Services s;
        s.devices = deviceServices();
        s.localeSettings = &locale;
        s.observer = &observer;
        return s;
    }
    // Builds a view the way a window would, with window.ctx as the context in force until this
    // function returns. A given section takes the place of the one in the initial state; nullopt
    // keeps the state's own. Calls a test makes on the view afterwards run outside this scope.
    std::unique_ptr<SettingsWindowView> make(SettingsCubitState initial, std::optional<SettingsSection> section,
                                             SettingsWindowView::DeviceHolderCallback onHolder = nullptr) {
        async::Context::Scope scope(window.ctx);
        auto view = std::make_unique<SettingsWindowView>(
            services(), std::move(initial), [this](const SettingsCubitState& s) { reports.push_back(s); }, section,
            std::move(onHolder));
        // Listening starts once the view is constructed, so only later selections are recorded.
        // The handle is kept in the fixture so that a test can still ask about it when the view is
        // gone.
        published = view->listenToDeviceSelections([this](const DeviceSelection& s) { publications.push_back(s); });
        return view;
    }
    // Dereferences the scope's model unchecked, so the view must be alive and have one. Tests
    // fetch it anew for each use instead of keeping the reference.
    static app::SettingsCatalogModel& modelOf(SettingsWindowView& view) { return *view.scope()->model(); }

    // Grows by one for each report. A test that loops over cases has to clear it before each one,
    // or the counts would include the case before.
    std::vector<SettingsCubitState> reports;
    std::vector<DeviceSelection> publications;
    async::Subscription published;
};

// What one change does: an equal state changes nothing; any other is
// redrawn, its selection published (the same one too) and reported.
TEST_F(SettingsWindowViewTest, AChangeIsReportedAndItsSelectionPublishedUnlessTheStateStaysEqual) {
    // The microphone id gives every case a selection to publish, and the forced encoder strategy
    // is there for the forced option case. The section cases rely on a default state having
    // training selected.
    SettingsCubitState initial;
    initial.localSettings.microphoneDeviceId = "mic-1";
    initial.settingsForces.encoderStrategy = app::TrtcEncoderStrategy::preferSoftware;
    // The selection of the untouched initial state: the microphone set above and no id for the
    // other two devices. Changes that concern no device must publish exactly this.
    const DeviceSelection before{"mic-1", std::nullopt, std::nullopt};

    const struct {
        const char* name;
        std::function<void(SettingsWindowView&, const app::LocaleSettings&)> change;
        std::optional<DeviceSelection> published;  // none: nothing happens
        // Applied to a copy of the initial state to get the state expected afterwards. It is null
        // where nothing is published; the loop moves on before calling it there, because calling
        // an empty std::function throws.
        std::function<void(SettingsCubitState&)> expected;
    } cases[] = {
        {"the selected section again", [](SettingsWindowView& v, auto&) { v.selectSection("training"); },
         std::nullopt, nullptr},
        {"the selected section again, from the menu",
         [](SettingsWindowView& v, auto&) { modelOf(v).selectSection("training"); }, std::nullopt, nullptr},
        {"a forced option",
         [](SettingsWindowView& v, const app::LocaleSettings& l) {
             // Goes through the catalog entry's own handler, as a control on the screen would. The
             // strategy is forced to preferSoftware in the initial state, so asking for
             // preferHardware must leave the state equal.
             app::SettingsCatalog(v, l).encoderStrategy().onChanged(app::TrtcEncoderStrategy::preferHardware);
         },
         std::nullopt, nullptr},
        {"echo cancellation off",
         [](SettingsWindowView& v, auto&) {
             modelOf(v).changeItem("isAcousticEchoCancellationEnabled", false);
         },
         before, [](SettingsCubitState& s) { s.localSettings.isAcousticEchoCancellationEnabled = false; }},
        {"another section", [](SettingsWindowView& v, auto&) { modelOf(v).selectSection("device"); }, before,
         [](SettingsCubitState& s) { s.selectedSection = SettingsSection::device; }},
        {"another microphone",
         [](SettingsWindowView& v, auto&) {
             v.dispatch([](const SettingsCubitState& s) {
                 return s.copyWithDeviceId(ClassroomDeviceType::microphone, "mic-2");
             });
         },
         DeviceSelection{"mic-2", std::nullopt, std::nullopt},
         [](SettingsCubitState& s) { s.localSettings.microphoneDeviceId = "mic-2"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        publications.clear();
        // Each case gets its own view, so no case starts from a state that an earlier one changed.
        auto view = make(initial, std::nullopt);
        // Attached after construction, so the count covers the change alone.
        QSignalSpy redrawn(view.get(), &SettingsWindowView::stateChanged);
        c.change(*view, locale);
        if (!c.published) {
            EXPECT_EQ(reports.size(), 0u);
            EXPECT_EQ(publications.size(), 0u);
            EXPECT_EQ(redrawn.size(), 0);
            EXPECT_EQ(view->state(), initial);
            continue;
        }
        // Built from the initial state, not from the view, so a change that also touched some
        // unrelated field would fail the comparison.
        SettingsCubitState expected = initial;
        c.expected(expected);
        EXPECT_EQ(view->state(), expected);
        // Comparing the whole list checks the number of reports as well as the content: a second
        // report of the same state would fail.
        EXPECT_EQ(reports, std::vector<SettingsCubitState>{expected});
        EXPECT_EQ(publications, std::vector<DeviceSelection>{*c.published});
        EXPECT_EQ(redrawn.size(), 1);
    }
}

// Two changes in a row: the second sees the first; the snapshot the view
// started from stays as it was.
TEST_F(SettingsWindowViewTest, ChangesInARowWorkOnTheViewsOwnCopy) {
    SettingsCubitState initial;
    initial.localLocale = app::AppLocale::zhHans;
    const SettingsCubitState snapshot = initial;
    auto view = make(initial, std::nullopt);
    // If the second change started from the initial state instead of the view's copy, this setting
    // would be lost again in the second report.
    modelOf(*view).changeItem("isAcousticEchoCancellationEnabled", false);
    modelOf(*view).changeItem("networkQosPreference", "smooth");

    // An assertion that stops the test, because reading reports[1] from a shorter list would be
    // undefined.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].localSettings.isAcousticEchoCancellationEnabled, false);
    EXPECT_EQ(reports[1].localSettings.networkQosPreference, app::TrtcNetworkQosPreference::smooth);
    EXPECT_EQ(reports[1], view->state());
    EXPECT_EQ(initial, snapshot);
}

// The state the window opened with, its section included, is reported at
// the first attachment only, however often the screen is rebuilt after.
TEST_F(SettingsWindowViewTest, TheFirstAttachmentReportsTheOpeningStateOnce) {
    SettingsCubitState initial;
    // Differs from both sections passed in below, so the nullopt case can only pass if the state's
    // own section is kept.
    initial.selectedSection = SettingsSection::uploadLog;
    const struct {
        std::optional<SettingsSection> given;
        SettingsSection opened;
    } cases[] = {
        {SettingsSection::device, SettingsSection::device},
        {SettingsSection::training, SettingsSection::training},
        {std::nullopt, SettingsSection::uploadLog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.opened.name()));
        reports.clear();
        auto view = make(initial, c.given);
        EXPECT_EQ(view->state().selectedSection, c.opened);
        EXPECT_EQ(modelOf(*view).shownSection().section.toStdString(), c.opened.name());
        EXPECT_TRUE(reports.empty()) << "nothing before the screen shows the view";

        view->attached();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], view->state());
        EXPECT_EQ(reports[0].selectedSection, c.opened);

        // Rebuilds: another language, the screen attached again.
        locale.setLocaleSync(app::AppLocale::zhHans);
        // Lets the language change take effect before the screen is attached again, so the rebuild
        // is a real one.
        settle();
        view->attached();
        // The locale lasts through the whole loop, so it is put back to English for the next case.
        locale.setLocaleSync(app::AppLocale::en);
        settle();
        EXPECT_EQ(reports.size(), 1u);
        // Attaching reports the state but publishes no selection. The list is never cleared in
        // this test, so the check covers the earlier cases too.
        EXPECT_TRUE(publications.empty());
    }
}

TEST_F(SettingsWindowViewTest, TheScopeShowsTheCatalogOverTheViewWithoutAUser) {
    auto view = make(SettingsCubitState{}, SettingsSection::training);
    app::SettingsScreenScope* scope = view->scope();
    ASSERT_NE(scope, nullptr);
    ASSERT_NE(scope->model(), nullptr);
    EXPECT_EQ(&scope->controller(), view.get());
    EXPECT_EQ(scope->account().userId, std::nullopt);
    EXPECT_TRUE(scope->property("accountUserId").isNull());
    // The same scope has to be readable as a Qt property, which is how code that only sees a
    // QObject gets at it.
    EXPECT_EQ(view->property("scope").value<QObject*>(), scope);
    EXPECT_EQ(scope->deviceCubit(), view->deviceHolder());

    // The model follows the view's state and language.
    view->selectSection("device");
    EXPECT_EQ(scope->model()->selectedSection(), "device");
    EXPECT_EQ(scope->model()->shownSection().title, "Device Settings");
    locale.setLocaleSync(app::AppLocale::zhHans);
    settle();
    EXPECT_EQ(scope->model()->shownSection().title, "设备设置");

    // Gone, the view closes its channel of selections.
    view.reset();
    EXPECT_FALSE(published.isActive());
}

// The callback may hand back another holder: the view and its scope use
// that one and leave both open; a closed one is none for the scope.
TEST_F(SettingsWindowViewTest, UsesTheDeviceHolderTheCallbackReturns) {
    std::shared_ptr<app::DeviceCubit> made;
    std::shared_ptr<app::DeviceCubit> replacement;
    auto view = make(SettingsCubitState{}, std::nullopt, [&](std::shared_ptr<app::DeviceCubit> holder) {
        made = holder;
        async::Context::Scope scope(window.ctx);
        replacement = std::make_shared<app::DeviceCubit>(nullptr, nullptr, deviceServices());
        // A lambda returns a variable captured by reference as a copy, so the test keeps its own
        // share of the replacement and can compare and close it later.
        return replacement;
    });
    // Filled in by the callback, so this also shows that the callback ran while the view was being
    // built.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(view->deviceHolder(), replacement);
    EXPECT_EQ(view->scope()->deviceCubit(), replacement);
    replacement->close();
    EXPECT_EQ(view->scope()->deviceCubit(), nullptr);
    view.reset();
    // The view is gone, yet the holder it first offered is still open. Whoever supplies a
    // replacement has to close both holders, as this test does.
    EXPECT_FALSE(made->isClosed());
    made->close();
}

// The holder asks for a type's id when it needs it: the view's state then.
TEST_F(SettingsWindowViewTest, TheDeviceHolderReadsTheIdsOfTheViewsCurrentState) {
    auto view = make(SettingsCubitState{}, std::nullopt);
    // The holder already exists at this point and was made when no camera id was set. Reading
    // cam-2 below therefore shows that it asks the view late instead of keeping the ids from its
    // creation.
    view->dispatch([](const SettingsCubitState& s) { return s.copyWithDeviceId(ClassroomDeviceType::camera, "cam-2"); });
    std::shared_ptr<app::DeviceCubit> holder = view->deviceHolder();
    // The initialization must have finished by the time start returns, before the id is read.
    ASSERT_TRUE(start(holder->initialize())->done);
    EXPECT_EQ(holder->deviceIdForPlatform(ClassroomDeviceType::camera), "cam-2");
    holder->close();
}

}  // namespace
