// The desktop settings dialog in a real main window: its form and box for the
// window's size, the section and user it opens on, its ways out, and its
// device holders across resizes and the window's end.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/enums/settings_section.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/parts/settings/settings_dialog.h"
#include "feature/parts/settings/view/settings_dialog_geometry.h"
#include "testsupport/settings_main_window.h"
#include "testsupport/outcome.h"

namespace {

using namespace std::chrono_literals;
using app::SettingsSection;

// The tests run the whole main window at the settings route and open the dialog over it. The
// dialog and its parts are looked up again on each call, because a resize across the breakpoint
// replaces the form and would leave an earlier pointer stale.
class SettingsDialogWindowTest : public settingstest::SettingsMainWindowTest {
protected:
    void SetUp() override {
        SettingsMainWindowTest::SetUp();
        run("/settings");
    }

    QQuickItem* dialog() { return testsupport::findItem(root(), QStringLiteral("settingsDialog")); }
    // Each pass of the wait searches afresh, so a form still being made is picked up once it
    // appears. After a time-out the last find is returned, which may be null or an item that is
    // not visible.
    QQuickItem* shown(const char* name) {
        QQuickItem* item = nullptr;
        testsupport::waitUntil([&] {
            QQuickItem* page = dialog();
            item = page ? testsupport::findItem(page, QString::fromLatin1(name)) : nullptr;
            return item && item->isVisible();
        });
        return item;
    }
    // The holder of the phone form shown now, which its layout has started;
    // null when there is none or it did not start.
    std::shared_ptr<app::DeviceCubit> startedPhoneHolder() {
        app::SettingsViewScope* scope = scopeOf("settingsViewForPhone", dialog());
        if (!scope) return nullptr;
        // The holder initialises only after the form is laid out, so events must run before its
        // state is read.
        settle();
        std::shared_ptr<app::DeviceCubit> holder = scope->deviceCubit();
        return holder && holder->state().isInitialized ? holder : nullptr;
    }
    QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
};

// One dialog goes through all the sizes, and the last case returns to the first size to cover the
// way back from the phone form. The box is centred: (1200 - 900) / 2 = 150 and (900 - 640) / 2 =
// 130. At 700 by 380, margins of 24 would leave a height of 332; it is raised to 360, which puts
// the top at 10.
TEST_F(SettingsDialogWindowTest, ItsFormAndBoxFollowTheWindowsSize) {
    resize(1200, 900);
    auto out = openDialog();
    ASSERT_NE(dialog(), nullptr);
    struct Case {
        int w, h;
        const char* form;
        QRectF area;
    };
    const std::vector<Case> cases{
        {1200, 900, "settingsDialogBox", QRectF(150, 130, 900, 640)},
        {700, 380, "settingsDialogBox", QRectF(24, 10, 652, 360)},
        {600, 500, "settingsDialogBox", QRectF(24, 24, 552, 452)},
        {599, 500, "settingsDialogPhone", QRectF(0, 0, 599, 500)},
        {1200, 900, "settingsDialogBox", QRectF(150, 130, 900, 640)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        resize(c.w, c.h);
        QQuickItem* form = shown(c.form);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(sceneRect(form), c.area);
        const bool phone = std::string(c.form) == "settingsDialogPhone";
        // Each form must hold its own view and not the other's, so a leftover view from before the
        // flip fails here.
        EXPECT_EQ(testsupport::findItem(form, QStringLiteral("settingsViewForPhone")) != nullptr, phone);
        QQuickItem* desktop = testsupport::findItem(form, QStringLiteral("settingsViewForDesktop"));
        EXPECT_EQ(desktop != nullptr, !phone);
        if (desktop) EXPECT_FALSE(desktop->property("showBackButton").toBool());
        if (phone) EXPECT_TRUE(testsupport::findItem(form, "settingsViewForPhone")->property("showDeviceSettings").toBool());
    }
    EXPECT_FALSE(out->done);
}

// Without a section the dialog opens on training, whatever was selected before. A missing user and
// an empty user id are different: the empty one is kept as a value, so accountUserId is null only
// for the missing one.
TEST_F(SettingsDialogWindowTest, ItOpensOnItsSectionForItsUser) {
    struct Case {
        std::optional<SettingsSection> section;
        std::optional<std::string> userId;
        SettingsSection selectedBefore;
        SettingsSection opensOn;
    };
    const std::vector<Case> cases{
        {SettingsSection::uploadLog, "u-1", SettingsSection::training, SettingsSection::uploadLog},
        {std::nullopt, "", SettingsSection::device, SettingsSection::training},
        {SettingsSection::device, std::nullopt, SettingsSection::training, SettingsSection::device},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opensOn.toString());
        // Each case starts from a section other than the expected one, so that opening the dialog
        // has to make the change.
        settings().selectSection(c.selectedBefore);
        auto out = openDialog({c.section, c.userId});
        app::SettingsViewScope* scope = scopeOf("settingsViewForDesktop", dialog());
        ASSERT_NE(scope, nullptr);
        EXPECT_EQ(settings().state().selectedSection, c.opensOn);
        EXPECT_EQ(scope->account().userId, c.userId);
        EXPECT_EQ(scope->property("accountUserId").isNull(), !c.userId.has_value());
        // The dialog is ended here so that the next case opens its own.
        app::DialogService::of(main.window->qmlEngine())->openDialogs().front()->close(false);
        settle(300ms);
        ASSERT_TRUE(out->done);
    }
}

TEST_F(SettingsDialogWindowTest, AClickOnTheBarrierOrTheCloseButtonCompletesTheTask) {
    struct Case {
        const char* target;
        QPoint at;  // within the window; none: the target's centre
    };
    for (const Case& c : {Case{"settingsDialogBarrier", QPoint(10, 10)}, Case{"settingsDialogClose", QPoint()}}) {
        SCOPED_TRACE(c.target);
        auto out = openDialog();
        QQuickItem* target = shown(c.target);
        ASSERT_NE(target, nullptr);
        // A null point, 0, 0, stands for the centre of the target.
        const QPoint at = c.at.isNull() ? sceneRect(target).center().toPoint() : c.at;
        // A click inside the box does not close it.
        QTest::mouseClick(&window(), Qt::LeftButton, {}, sceneRect(shown("settingsDialogBox")).center().toPoint() + QPoint(0, 100));
        settle(300ms);
        EXPECT_FALSE(out->done);
        QTest::mouseClick(&window(), Qt::LeftButton, {}, at);
        settle(300ms);
        // The close may take longer than the settle above, so the task is polled until it is done.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            settle(50ms);
            return out->done;
        }));
        EXPECT_FALSE(out->error);
        EXPECT_TRUE(app::DialogService::of(main.window->qmlEngine())->openDialogs().empty());
    }
}

// Each crossing must close the old holder and make a new one. The test's own shared pointer keeps
// the first holder readable after its form is gone, and also keeps its address from being reused,
// so the comparison of the two is meaningful.
TEST_F(SettingsDialogWindowTest, AResizeAcrossTheBreakpointReplacesTheFormsDeviceHolder) {
    resize(599, 500);
    auto out = openDialog();
    std::shared_ptr<app::DeviceCubit> firstHolder = startedPhoneHolder();
    ASSERT_NE(firstHolder, nullptr);
    EXPECT_EQ(sdkListeners(), 1);

    resize(700, 500);
    EXPECT_TRUE(firstHolder->isClosed());
    EXPECT_EQ(sdkListeners(), 0) << "the first holder's SDK listener is gone";
    ASSERT_NE(shown("settingsDialogBox"), nullptr);

    resize(599, 500);
    std::shared_ptr<app::DeviceCubit> secondHolder = startedPhoneHolder();
    ASSERT_NE(secondHolder, nullptr);
    EXPECT_NE(secondHolder, firstHolder);
    EXPECT_EQ(sdkListeners(), 1);
    EXPECT_FALSE(out->done);
}

TEST_F(SettingsDialogWindowTest, AResizeStormKeepsOneDeviceHolderAliveAtATime) {
    resize(599, 500);
    auto out = openDialog();
    auto* form = dialog()->findChild<app::SettingsDialogForm*>();
    ASSERT_NE(form, nullptr);
    // Every holder made so far, and the holders still open whenever a new
    // form took over (the old form's item is deleted only later).
    std::vector<std::shared_ptr<app::DeviceCubit>> holders;
    std::vector<int> openAtTakeover;
    // The signal also comes when a form lets go of its scope, and that null scope is skipped. At a
    // takeover the new form's holder is not in the list yet, since it is added at the end of the
    // turn, so every holder counted here is an old one and the count must be 0.
    QObject::connect(form, &app::SettingsDialogForm::scopeChanged, [&] {
        if (!form->scope()) return;
        int open = 0;
        for (const auto& h : holders) open += h->isClosed() ? 0 : 1;
        openAtTakeover.push_back(open);
    });
    // Even turns end at 599 on the phone form, odd ones at 601 on the desktop form. Each turn thus
    // ends across the breakpoint from the last, and the holder it adds is a new one.
    for (int i = 0; i < 12; ++i) {
        const bool phone = i % 2 == 0;
        // Several sizes per turn, without waiting for the last form to go.
        for (int w : {phone ? 650 : 560, phone ? 598 : 620, phone ? 599 : 601}) window().resize(w, 500);
        // Waiting for the last width makes sure that the form looked up next belongs to the final
        // size and not to one passed on the way.
        testsupport::waitUntil([&] { return root()->width() == (phone ? 599 : 601); });
        app::SettingsViewScope* scope = scopeOf(phone ? "settingsViewForPhone" : "settingsViewForDesktop", dialog());
        ASSERT_NE(scope, nullptr);
        ASSERT_EQ(form->scope(), scope);
        holders.push_back(scope->deviceCubit());
        ASSERT_NE(holders.back(), nullptr);
        settle();
        // At most one, not exactly one: what matters is that no old holder still listens beside
        // the current one.
        EXPECT_LE(sdkListeners(), 1);
    }
    // Without a recorded takeover the loop below would pass without checking anything.
    ASSERT_FALSE(openAtTakeover.empty());
    for (int open : openAtTakeover) EXPECT_EQ(open, 0);
    int open = 0;
    for (const auto& h : holders) open += h->isClosed() ? 0 : 1;
    // The one left open is the holder of the form now shown.
    EXPECT_EQ(open, 1);
    EXPECT_FALSE(out->done);
}

// Closing the window must complete the pending task without an error and shut the holder down, and
// both are checked right after the close, with no settling. The test's shared pointer outlives the
// form, so the holder can still be asked.
TEST_F(SettingsDialogWindowTest, TheWindowClosingWithTheDialogOpenEndsTheTaskAndTheHolder) {
    resize(599, 500);
    auto out = openDialog();
    std::shared_ptr<app::DeviceCubit> holder = startedPhoneHolder();
    ASSERT_NE(holder, nullptr);

    ASSERT_TRUE(main.close());
    EXPECT_TRUE(out->done);
    EXPECT_FALSE(out->error);
    EXPECT_TRUE(holder->isClosed());
    EXPECT_EQ(sdkListeners(), 0);
}

}  // namespace
