// The phone layout in a real main window: the route "/settings" with the
// phone class forced on the window, and the desktop settings dialog in a
// window narrower than 600.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "feature/components/kit/dialogs/dialog_service.h"
#include "feature/components/kit/responsive/responsive.h"
#include "feature/enums/settings_section.h"
#include "feature/parts/settings/settings_dialog.h"
#include "testsupport/outcome.h"
#include "testsupport/settings_main_window.h"

namespace {

using namespace std::chrono_literals;
using app::SettingsSection;

// Brings up the phone layout in two ways, by the settings route and by the settings dialog, and
// checks which cards each one has and where its back button leads. The helpers start from phone(),
// which waits for a visible layout that has its scope, so find(), click(), title() and cards()
// look inside that layout and not at the rest of the window. The dialog tests first show the
// route, then narrow the window to 390, and only then open the dialog over it.
class SettingsPhoneWindowTest : public settingstest::SettingsMainWindowTest {
protected:
    // The phone layout once shown with its scope.
    QQuickItem* phone() {
        QQuickItem* item = nullptr;
        // The outcome of the wait is not looked at: after a timeout the last lookup is returned,
        // null if there was no layout. That is why the tests assert phone() before they use the
        // other helpers.
        testsupport::waitUntil([&] {
            item = testsupport::findItem(root(), QStringLiteral("settingsViewForPhone"));
            return item && item->isVisible() && item->property("scope").value<QObject*>();
        });
        settle();
        return item;
    }
    // An item of the phone layout (the route's own layout may lie below the dialog).
    QQuickItem* find(const QString& name) { return testsupport::findItem(phone(), name); }
    void click(const QString& name) {
        QQuickItem* target = find(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        QTest::mouseClick(&window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        settle(300ms);
    }
    QString title() { return find("settingsTitle")->property("text").toString(); }
    // The cards' sections, top to bottom, with their row counts.
    std::vector<std::pair<QString, int>> cards() {
        std::vector<std::pair<QString, int>> out;
        // The order is the fixed one of this list, and a section without a card is skipped, so a
        // missing card shows as a shorter result.
        for (const char* section : {"training", "device", "uploadLog"})
            if (QQuickItem* card = find(QStringLiteral("settingsPhoneCard-") + section))
                out.emplace_back(card->property("title").toString(), card->property("rowCount").toInt());
        return out;
    }
};

TEST_F(SettingsPhoneWindowTest, ThePhoneRouteHasNoDeviceCardAndItsBackLeavesTheRoute) {
    // Forced before the route runs, so the page is built with the phone class from the start.
    app::ResponsiveResolver::setForced(main.window->qmlEngine(), app::ResponsiveSize::phone);
    main.runtime->localeSettings().setLocaleSync(app::AppLocale::en);
    // The link asks for the device section, which this layout has no card for; the list must still
    // come up under its general title.
    run("/settings?section=device");
    ASSERT_NE(phone(), nullptr);
    EXPECT_FALSE(phone()->property("showDeviceSettings").toBool());
    EXPECT_EQ(title(), "Settings");
    EXPECT_EQ(cards(), (std::vector<std::pair<QString, int>>{{"Training Settings", 5}, {"Other Settings", 3}}));
    for (const char* key : {"encoderStrategy", "decoderStrategy", "uploadLog"})
        EXPECT_NE(find(QStringLiteral("settingsPhoneTile-") + key), nullptr) << key;

    click("settingsBack");
    EXPECT_EQ(router().locationText(), "/");
}

TEST_F(SettingsPhoneWindowTest, TheNarrowDialogHasTheDeviceCardAndItsBackChainEndsTheDialog) {
    main.runtime->localeSettings().setLocaleSync(app::AppLocale::en);
    run("/settings");
    resize(390, 844);
    auto out = openDialog({SettingsSection::device, "u-1"});
    ASSERT_NE(phone(), nullptr);
    EXPECT_EQ(cards(), (std::vector<std::pair<QString, int>>{
                           {"Training Settings", 5}, {"Device Settings", 3}, {"Other Settings", 3}}));

    click("settingsPhoneTile-phone_device_camera");
    EXPECT_EQ(title(), "Camera");
    ASSERT_NE(find("settingsPhoneDevicePage-camera"), nullptr);
    click("settingsBack");
    EXPECT_EQ(title(), "Settings");
    EXPECT_EQ(find("settingsPhoneDevicePage-camera"), nullptr);
    // The first back closes the camera page and nothing more, so the dialog is still waiting for
    // its outcome.
    EXPECT_FALSE(out->done);
    // The route's own back button lies under the dialog's: it stays untouched.
    click("settingsBack");
    // The dialog does not have to end at once, so the clock is moved in steps of 50 ms until it
    // has.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle(50ms);
        return out->done;
    }));
    EXPECT_TRUE(app::DialogService::of(main.window->qmlEngine())->openDialogs().empty());
    // Had the click reached the route below, the location would be "/", as in the test above.
    EXPECT_EQ(router().locationText(), "/settings");
}

TEST_F(SettingsPhoneWindowTest, TheDialogOpenedForUploadLogsStillOpensOnTheList) {
    run("/settings");
    resize(390, 844);
    auto out = openDialog({SettingsSection::uploadLog, "u-1"});
    ASSERT_NE(phone(), nullptr);
    // Shows that the section did arrive in the state, so the list is not on screen just because
    // the request got lost.
    EXPECT_EQ(settings().state().selectedSection, SettingsSection::uploadLog) << "the scope applied its section";
    EXPECT_EQ(title(), "设置");
    EXPECT_NE(find("settingsPhoneList"), nullptr);
    EXPECT_EQ(find("settingsUploadLogPanelForPhone"), nullptr);
    EXPECT_FALSE(out->done);
}

}  // namespace
