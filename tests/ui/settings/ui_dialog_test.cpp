// The desktop settings dialog on screen over the settings route of a real
// main window, in Chinese (the window's default language), and its picture.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <memory>

#include "embedder/window.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/parts/settings/settings_dialog.h"
#include "runtime/window_apps.h"
#include "testsupport/outcome.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/root_view_window.h"
#include "testsupport/screenshot.h"
#include "testsupport/stand_in_devices.h"
#include "testsupport/test_main.h"

namespace {

// Starts the app on the settings route, opens the desktop settings dialog over it and saves a
// picture of the window. The main window runs on a virtual clock, so the test itself moves time on
// until the box is laid out and its fade is over. The dialog's outcome is watched from the start:
// it stays pending while the dialog is open and completes when the main window closes.
TEST(SettingsDialogWindowPicture, TheDialogsBoxLiesOnTheDimmedWindow) {
    testsupport::RootViewWindow main;
    ASSERT_TRUE(main.open());
    testsupport::StandInDevices devices(main.runtime->scheduler());
    {
        async::Context::Scope scope(main.runtime->async());
        // The location is set before the app runs, so the settings are the first page it shows.
        main.runtime->router().router().go(router::Location::parse("/settings?section=uploadLog"));
        app::runTavrinApp(*main.runtime, main.store);
    }
    QQuickWindow& window = main.window->view();
    window.resize(1200, 800);
    std::shared_ptr<testsupport::Outcome<void>> out;
    {
        async::Context::Scope scope(main.runtime->async());
        out = testsupport::watch(app::showDesktopSettingsDialog(
            *app::DialogService::of(main.window->qmlEngine()), {app::SettingsSection::training, "u-1"}));
    }
    // The dialog's fade-in on the window's virtual clock.
    auto& scheduler = dynamic_cast<async::VirtualScheduler&>(main.runtime->scheduler());
    // Looked up again in each round, since the box appears only after some virtual time has
    // passed.
    QQuickItem* box = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        scheduler.advance(std::chrono::milliseconds(50));
        scheduler.runUntilIdle();
        box = testsupport::findItem(main.window->rootItem(), QStringLiteral("settingsDialogBox"));
        // A box that exists may not have its final size yet, so the wait also asks for the full
        // width of 900.
        return box && box->isVisible() && box->width() == 900;
    }));
    scheduler.advance(std::chrono::milliseconds(300));
    scheduler.runUntilIdle();
    ASSERT_TRUE(testsupport::frameShown(window));
    EXPECT_TRUE(testsupport::grabWindowPng(window, testsupport::screenshotDir() + "/settings/settings-dialog-zh.png"));
    // Checked before close(), which is what completes the outcome.
    EXPECT_FALSE(out->done);
    ASSERT_TRUE(main.close());
    EXPECT_TRUE(out->done);
}

}  // namespace
