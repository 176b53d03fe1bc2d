#pragma once
// The settings screens' views without a main window: a fake settings
// controller, a settings scope over it with a device holder of its own, and
// the window around them on virtual time.
//  - FakeSettingsController: a SettingsStateController that counts its
//    dispatches and keeps every state they made; a state that differs is
//    told to its listeners (`changes()`, the catalog model's feed) and a
//    selection of devices that differs from the last one is published on
//    `selections` (the test scope's device holder listens there).
//  - TestSettingsScope: a SettingsScreenScope over the controller: its
//    catalog model, the user id, and a DeviceCubit made at once on the
//    window's device services (the holder's lookup reads the controller's
//    state), closed with the scope.
//  - SettingsScreenFixture: the window (virtual time, captured log, frames
//    on the scheduler, toaster, dialogs, state observer, English texts), the
//    SDK stand-in with two devices of each type (spk-1/2, mic-1/2, cam-1/2)
//    and the test tone in a folder of its own, the controller, and the set-up
//    of a QML engine for the views.
//
//     class MyTest : public settingstest::SettingsScreenFixture {};
//     TEST_F(MyTest, ...) {
//         auto scope = makeScope("u-1");
//         QQmlEngine engine;
//         prepareEngine(engine);
//         ... create the view with `scope` ...
//         controller.dispatches, controller.states, trtc::test::callLog() ...
//     }
#include <gtest/gtest.h>

#include <QQmlEngine>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "async/broadcast.h"
#include "core/components/toast/toaster.h"
#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/components/kit/responsive/responsive.h"
#include "feature/components/view_controller.h"
#include "feature/cubits/settings_cubit_state.h"
#include "feature/cubits/settings_state_controller.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/packages/settings_screen/catalog/settings_catalog_model.h"
#include "feature/packages/settings_screen/settings_screen_scope.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/packages/trtc/trtc_video_view.h"
#include "router/router.h"
#include "testsupport/captured_log.h"
#include "testsupport/recording_observer.h"
#include "testsupport/stand_in_devices.h"
#include "testsupport/virtual_frames.h"
#include "testsupport/virtual_window.h"
#include "trtc_sdk/test_control.h"

namespace settingstest {

class FakeSettingsController final : public app::SettingsStateController {
public:
    explicit FakeSettingsController(app::SettingsCubitState initial = {}) : state_(std::move(initial)) {}

    const app::SettingsCubitState& state() const override { return state_; }
    // Counted and kept in `states`, whether or not the state changed.
    void dispatch(const Transformation& transformation) override {
        ++dispatches;
        app::SettingsCubitState next = transformation(state_);
        states.push_back(next);
        become(std::move(next));
    }
    // A change from elsewhere (not a dispatch): told like one.
    void setState(app::SettingsCubitState next) { become(std::move(next)); }

    // The feed of the catalog model.
    app::SettingsCatalogModel::Changes changes() {
        return [this](std::function<void()> listener) {
            return changed_.listen([listener = std::move(listener)](const app::SettingsCubitState&) { listener(); });
        };
    }

    int dispatches = 0;
    std::vector<app::SettingsCubitState> states;
    async::Broadcast<app::DeviceSelection> selections;

private:
    void become(app::SettingsCubitState next) {
        if (next == state_) return;
        const bool selectionChanged = !(next.deviceSelection() == state_.deviceSelection());
        state_ = std::move(next);
        changed_.publish(state_);
        if (selectionChanged) selections.publish(state_.deviceSelection());
    }

    app::SettingsCubitState state_;
    async::Broadcast<app::SettingsCubitState> changed_;
};

class TestSettingsScope final : public app::SettingsScreenScope {
public:
    // Everything given outlives the scope.
    TestSettingsScope(FakeSettingsController& controller, const app::LocaleSettings& locale,
                      const app::DeviceServices& devices, state::StateObserver* observer,
                      std::optional<std::string> userId = std::nullopt,
                      std::shared_ptr<app::DevicePlatformAdapter> adapter = nullptr) {
        setModel(std::make_unique<app::SettingsCatalogModel>(controller, controller.changes(), locale));
        setAccount(app::SettingsAccountScope{std::move(userId)});
        async::Context::Scope scope(*devices.ctx);
        setDeviceCubit(std::make_shared<app::DeviceCubit>(
            [&controller](std::function<void(const app::DeviceSelection&)> fn) {
                return controller.selections.listen(std::move(fn));
            },
            [&controller](app::ClassroomDeviceType type) { return controller.state().deviceIdFor(type); }, devices,
            observer, std::move(adapter)));
    }
    ~TestSettingsScope() override { closeDeviceCubit(); }
};

class SettingsScreenFixture : public ::testing::Test {
protected:
    SettingsScreenFixture() {
        locale.setLocaleSync(app::AppLocale::en);
        EXPECT_TRUE(devices.ready);
    }
    ~SettingsScreenFixture() override { dialogs.closeAll(); }

    app::DeviceServices deviceServices() {
        return app::DeviceServices{&window.ctx, &window.scheduler, &log.logger, &texts, &assets};
    }
    app::ViewServices viewServices() { return app::ViewServices(window.ctx, &frames, &toaster, &observer); }

    std::unique_ptr<TestSettingsScope> makeScope(std::optional<std::string> userId = std::nullopt,
                                                 std::shared_ptr<app::DevicePlatformAdapter> adapter = nullptr) {
        return std::make_unique<TestSettingsScope>(controller, locale, deviceServices(), &observer, std::move(userId),
                                                   std::move(adapter));
    }

    // What the settings views use of their engine: view services, the
    // translations, the dialogs (over `router` when given: dialogs then are
    // its modal pages; without one every dialog answers none), the toaster,
    // the media's video view ("Velmora.Media") and the layout class (desktop
    // unless forced with app::ResponsiveResolver::setForced).
    void prepareEngine(QQmlEngine& engine, router::Router* router = nullptr) {
        static const bool mediaTypes = [] {
            app::TrtcVideoView::registerQmlType("Velmora.Media");
            return true;
        }();
        (void)mediaTypes;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        app::ViewServices::install(engine, viewServices());
        app::TranslationProvider::install(engine, locale);
        dialogs.installOn(engine);
        if (router) dialogs.bindRouter(*router);
        toaster.installOn(engine);
        app::ResponsiveResolver::of(engine);
    }

    // Starts an operation inside the window and lets due work run.
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> start(QCoro::Task<T> task) {
        return testsupport::startInWindow(window, std::move(task));
    }
    // Due timers, microtasks and queued Qt work.
    void settle() { testsupport::settleWindow(window); }
    void advance(std::chrono::milliseconds by) {
        window.scheduler.advance(by);
        settle();
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    testsupport::VirtualFrames frames{window.scheduler};
    app::Toaster toaster{window.ctx, frames};
    testsupport::RecordingObserver observer;
    app::LocaleSettings locale;
    app::LocaleTextLookup texts{locale};
    app::DialogService dialogs{window.ctx, locale};
    testsupport::StandInDevices devices{window.scheduler};
    app::AssetFiles& assets = devices.assets;
    FakeSettingsController controller;
};

}  // namespace settingstest
