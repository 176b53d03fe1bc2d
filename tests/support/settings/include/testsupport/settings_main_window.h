#pragma once
// The settings screens of a real main window (its SettingsCubit, engine
// services and dialogs) on virtual time, with the SDK stand-in's devices: the
// root view runs with a link to the settings as its first page, so no home
// screen lies below.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <memory>
#include <string>

#include "async/async.h"
#include "embedder/window.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/parts/settings/settings_dialog.h"
#include "feature/parts/settings/view/settings_view_scope.h"
#include "runtime/window_apps.h"
#include "testsupport/outcome.h"
#include "testsupport/quick_items.h"
#include "testsupport/root_view_window.h"
#include "testsupport/stand_in_devices.h"
#include "testsupport/test_main.h"
#include "trtc_sdk/test_control.h"

namespace settingstest {

class SettingsMainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(main.open());
        devices = std::make_unique<testsupport::StandInDevices>(main.runtime->scheduler());
        ASSERT_TRUE(devices->ready);
    }
    void TearDown() override { ASSERT_TRUE(main.close()); }

    app::TavrinAppController& run(const std::string& location) {
        async::Context::Scope scope(main.runtime->async());
        main.runtime->router().router().go(router::Location::parse(location));
        tavrin = &app::runTavrinApp(*main.runtime, main.store);
        return *tavrin;
    }
    router::Router& router() { return main.runtime->router().router(); }
    app::SettingsCubit& settings() { return tavrin->settings(); }
    QQuickItem* root() { return main.window->rootItem(); }
    QQuickWindow& window() { return main.window->view(); }
    // Resizes the window and waits until its root item has that size.
    void resize(int w, int h) {
        window().resize(w, h);
        testsupport::waitUntil([&] { return root()->width() == w && root()->height() == h; });
    }
    // Opens the desktop settings dialog and lets its fade-in run; the task's outcome.
    std::shared_ptr<testsupport::Outcome<void>> openDialog(app::SettingsDialogRequest request = {}) {
        app::DialogService* dialogs = app::DialogService::of(main.window->qmlEngine());
        EXPECT_NE(dialogs, nullptr);
        std::shared_ptr<testsupport::Outcome<void>> out;
        {
            async::Context::Scope scope(main.runtime->async());
            out = testsupport::watch(app::showDesktopSettingsDialog(*dialogs, std::move(request)));
        }
        settle(std::chrono::milliseconds(300));
        return out;
    }

    // Due virtual work and queued Qt work, deferred deletions included.
    void settle(std::chrono::milliseconds advance = std::chrono::milliseconds(0)) { main.settle(advance); }

    // The scope of the shown layout named `layout`, once there.
    app::SettingsViewScope* scopeOf(const char* layout, QQuickItem* under = nullptr) {
        app::SettingsViewScope* scope = nullptr;
        testsupport::waitUntil([&] {
            QQuickItem* item = testsupport::findItem(under ? under : root(), QString::fromLatin1(layout));
            scope = item && item->isVisible()
                        ? qobject_cast<app::SettingsViewScope*>(item->property("scope").value<QObject*>())
                        : nullptr;
            return scope != nullptr;
        });
        return scope;
    }

    // SDK listeners registered and not yet unregistered.
    static long sdkListeners() {
        return static_cast<long>(trtc::test::callsNamed("registerListener").size()) -
               static_cast<long>(trtc::test::callsNamed("unregisterListener").size());
    }

    testsupport::RootViewWindow main;
    std::unique_ptr<testsupport::StandInDevices> devices;
    app::TavrinAppController* tavrin = nullptr;
};

}  // namespace settingstest
