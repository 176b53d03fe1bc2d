// The route "/settings" in a real main window: the section and user its
// scope opens on, the way back, the home screen's device request, and the
// route's device holder over the window's SettingsCubit.
#include <gtest/gtest.h>

#include <QMetaObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/enums/classroom_device_type.h"
#include "feature/enums/settings_section.h"
#include "feature/packages/devices/device_cubit.h"
#include "feature/parts/home/home_view.h"
#include "feature/pages/route_page.h"
#include "testsupport/settings_main_window.h"

namespace {

using app::ClassroomDeviceType;
using app::SettingsSection;

// Runs the app with its router, so that a test changes the location or the window's cubit and then
// reads what the route's layout and scope made of it.
class SettingsRouteViewTest : public settingstest::SettingsMainWindowTest {
protected:
    // The route's layout on the top page once it shows.
    QQuickItem* layout() {
        // Each try looks the item up again, since a change of route may replace it. Finding it is
        // not enough: it must also be visible and have its scope. When the wait runs out, the last
        // lookup's result is returned, which is null if nothing was found.
        QQuickItem* item = nullptr;
        testsupport::waitUntil([&] {
            item = testsupport::findItem(root(), QStringLiteral("settingsViewForDesktop"));
            return item && item->isVisible() && item->property("scope").value<QObject*>();
        });
        return item;
    }
};

TEST_F(SettingsRouteViewTest, TheRouteOpensOnItsSectionWhateverWasSelectedBefore) {
    struct Case {
        const char* location;
        SettingsSection selectedBefore;
        SettingsSection opensOn;
        QVariant user;
    };
    // An unknown name, a name in the wrong case and no name at all open on training, so names are
    // matched exactly. A "userId=" without a value gives an empty user, while leaving it out gives
    // null.
    const std::vector<Case> cases{
        {"/settings?section=uploadLog", SettingsSection::training, SettingsSection::uploadLog,
         QVariant::fromValue(nullptr)},
        {"/settings?section=UPLOADLOG", SettingsSection::uploadLog, SettingsSection::training,
         QVariant::fromValue(nullptr)},
        {"/settings?section=abc", SettingsSection::device, SettingsSection::training, QVariant::fromValue(nullptr)},
        {"/settings", SettingsSection::device, SettingsSection::training, QVariant::fromValue(nullptr)},
        {"/settings?section=device&userId=", SettingsSection::training, SettingsSection::device, QString()},
        {"/settings?userId=u-7", SettingsSection::uploadLog, SettingsSection::training, QStringLiteral("u-7")},
    };
    run("/settings?section=device");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // In each case this differs from the section expected afterwards. A route that left the
        // earlier selection alone would fail every round.
        settings().selectSection(c.selectedBefore);
        router().go(router::Location::parse(c.location));
        QQuickItem* shown = layout();
        ASSERT_NE(shown, nullptr);
        auto* scope = qobject_cast<app::SettingsViewScope*>(shown->property("scope").value<QObject*>());
        ASSERT_NE(scope, nullptr);
        EXPECT_EQ(settings().state().selectedSection, c.opensOn);
        ASSERT_NE(scope->model(), nullptr);
        // Compares addresses: the scope works on the window's own cubit, so a change made through
        // either is seen by both.
        EXPECT_EQ(&scope->controller(), static_cast<app::SettingsStateController*>(&settings()));
        const QVariant user = scope->property("accountUserId");
        // Checked apart from the text, because toString gives an empty text for a missing user as
        // well as for an empty one.
        EXPECT_EQ(user.isNull(), c.user.isNull());
        EXPECT_EQ(user.toString(), c.user.toString());
        EXPECT_TRUE(shown->property("showBackButton").toBool());
    }
}

TEST_F(SettingsRouteViewTest, BackGoesHomeFromALoneLinkAndPopsOverAnotherPage) {
    // The link is the only page, so there is nothing to pop and the way back has to go to "/"
    // instead.
    run("/settings?section=uploadLog");
    ASSERT_EQ(router().pages().size(), 1u);
    // Emits the layout's signal by name, which tests the route's answer to it without depending on
    // where the button is.
    QMetaObject::invokeMethod(layout(), "backRequested");
    EXPECT_EQ(router().locationText(), "/");
    ASSERT_EQ(router().pages().size(), 1u);

    // The stack grows from the home page to three pages with these two pushes. Going back takes
    // only the settings off, which leaves two, and the recording keeps its token.
    router().push(router::Location::parse("/recording?token=x"));
    router().push(router::Location::parse("/settings"));
    QMetaObject::invokeMethod(layout(), "backRequested");
    EXPECT_EQ(router().locationText(), "/recording?token=x");
    EXPECT_EQ(router().pages().size(), 2u);
}

TEST_F(SettingsRouteViewTest, TheHomeScreensDeviceRequestOpensTheDeviceSection) {
    run("/");
    app::RoutePage* home = main.runtime->router().topPage();
    auto* homePage = dynamic_cast<app::HomePage*>(home);
    ASSERT_NE(homePage, nullptr);
    // The page exists before its home object does, so the request has to wait for it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return homePage->home() != nullptr; }));
    // The task is only started here. Its effect is awaited below through the router's location.
    async::spawn(main.runtime->async(), [&] { return homePage->home()->screen().openDevicePage(); });
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return router().locationText() == "/settings?section=device";
    }));
    // The settings were pushed over the home page, not put in its place, so back can return to it.
    EXPECT_EQ(router().pages().size(), 2u);
    ASSERT_NE(layout(), nullptr);
    EXPECT_EQ(settings().state().selectedSection, SettingsSection::device);
}

TEST_F(SettingsRouteViewTest, TheRoutesDeviceHolderAppliesEachDistinctSelectionOnceAndGoesWithTheRoute) {
    // Not the device section: its panel's camera preview selects the camera
    // too, and only the holder's own applies are counted here.
    run("/settings?section=uploadLog");
    auto* scope = qobject_cast<app::SettingsViewScope*>(layout()->property("scope").value<QObject*>());
    ASSERT_NE(scope, nullptr);
    // Held as a shared pointer so that the holder can still be asked whether it is closed after
    // its scope is gone.
    std::shared_ptr<app::DeviceCubit> holder = scope->deviceCubit();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(scope->deviceCubit(), holder) << "one holder per scope";
    async::spawn(main.runtime->async(), [&] { return holder->initialize(); });
    settle();
    ASSERT_TRUE(holder->state().isInitialized);
    // Initializing registers one listener at the SDK. The count has to be back at 0 at the end, or
    // the closed holder would still be called.
    EXPECT_EQ(sdkListeners(), 1);
    // Counts only calls that name cam-2, so the holder applying other devices does not disturb the
    // numbers.
    const auto cameraSets = [] {
        int sets = 0;
        for (const auto& call : trtc::test::callsNamed("TXDeviceManager.setCurrentDevice"))
            if (call.args.dump().find("cam-2") != std::string::npos) ++sets;
        return sets;
    };
    ASSERT_EQ(cameraSets(), 0);

    // The same choice twice, then an unrelated change: one apply.
    settings().selectDevice(ClassroomDeviceType::camera, "cam-2");
    // Lets the first choice be applied before the second is made. Without it, two changes taken
    // together could pass as one apply.
    settle();
    settings().selectDevice(ClassroomDeviceType::camera, "cam-2");
    // This makes a new state that has the same camera in it. The holder must compare the camera,
    // not merely notice that the state changed.
    settings().selectSection(SettingsSection::training);
    settle();
    EXPECT_EQ(cameraSets(), 1);

    // Another page in its place: the scope went, and its holder with it.
    router().go(router::Location::parse("/settings?section=training"));
    // The old route's scope goes only as the event loop runs, so each try settles first and then
    // asks the holder.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        settle();
        return holder->isClosed();
    }));
    EXPECT_EQ(sdkListeners(), 0);
}

}  // namespace
