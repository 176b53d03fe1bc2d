// The settings window's view on its own, in a window environment on virtual
// time: its local copy and the reports, its section and its device holder.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/packages/settings_window/settings_window_view.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/utils/asset_files.h"
#include "testsupport/captured_log.h"
#include "testsupport/virtual_window.h"

namespace {

using app::SettingsCubitState;
using app::SettingsSection;
using app::SettingsWindowView;

class SettingsWindowViewTest : public testing::Test {
protected:
    SettingsWindowView::Services services() {
        SettingsWindowView::Services s;
        s.devices = app::DeviceServices{&window.ctx, &window.scheduler, &log.logger, &texts, &assets};
        s.localeSettings = &locale;
        return s;
    }
    std::unique_ptr<SettingsWindowView> make(SettingsCubitState initial, std::optional<SettingsSection> section,
                                             SettingsWindowView::DeviceHolderCallback onHolder = nullptr) {
        async::Context::Scope scope(window.ctx);
        return std::make_unique<SettingsWindowView>(
            services(), std::move(initial), [this](const SettingsCubitState& s) { reports.push_back(s); }, section,
            std::move(onHolder));
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    app::LocaleSettings locale;
    app::LocaleTextLookup texts{locale};
    app::AssetFiles assets;
    std::vector<SettingsCubitState> reports;
};

TEST_F(SettingsWindowViewTest, ChangesItsOwnCopyAndReportsEachNewStateOnce) {
    SettingsCubitState initial;
    initial.localLocale = app::AppLocale::zhHans;
    const SettingsCubitState before = initial;
    auto view = make(initial, std::nullopt);
    int notified = 0;
    QObject::connect(view.get(), &SettingsWindowView::stateChanged, [&] { ++notified; });

    view->selectLanguage(QStringLiteral("en"));
    view->selectLanguage(QStringLiteral("en"));       // no change
    view->selectLanguage(QStringLiteral("english"));  // no language
    view->dispatch([](const SettingsCubitState& s) { return s.updateEchoCancellationEnabled(false); });
    view->selectSection(QStringLiteral("training"));  // shown already

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].localLocale, app::AppLocale::en);
    EXPECT_EQ(reports[0].localSettings.isAcousticEchoCancellationEnabled, std::nullopt);
    EXPECT_EQ(reports[1].localSettings.isAcousticEchoCancellationEnabled, false);
    EXPECT_EQ(reports[1], view->state());
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(locale.currentLocale(), app::AppLocale::en);
    EXPECT_EQ(initial, before);
}

TEST_F(SettingsWindowViewTest, OpensOnTheGivenSectionElseOnTheStates) {
    SettingsCubitState initial;
    initial.selectedSection = SettingsSection::device;
    EXPECT_EQ(make(initial, SettingsSection::uploadLog)->section(), QStringLiteral("uploadLog"));
    EXPECT_EQ(make(initial, std::nullopt)->section(), QStringLiteral("device"));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(make(initial, std::nullopt)->sections(),
              (QStringList{QStringLiteral("training"), QStringLiteral("device"), QStringLiteral("uploadLog")}));
}

// The callback may hand back another holder: the view uses that one and
// leaves both open.
TEST_F(SettingsWindowViewTest, UsesTheDeviceHolderTheCallbackReturns) {
    std::shared_ptr<app::DeviceCubit> made;
    std::shared_ptr<app::DeviceCubit> replacement;
    auto view = make(SettingsCubitState{}, std::nullopt, [&](std::shared_ptr<app::DeviceCubit> holder) {
        made = holder;
        async::Context::Scope scope(window.ctx);
        replacement = std::make_shared<app::DeviceCubit>(nullptr, nullptr, services().devices);
        return replacement;
    });
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(view->deviceHolder(), replacement);
    view.reset();
    EXPECT_FALSE(made->isClosed());
    EXPECT_FALSE(replacement->isClosed());
    made.reset();
    replacement.reset();
}

}  // namespace
