// The settings route in a real main window on screen: the page of a link
// shows the route's view over the whole window.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "embedder/window.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "runtime/window_apps.h"
#include "testsupport/quick_items.h"
#include "testsupport/root_view_window.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"

namespace {

// Opens a real main window for each test, sends its router to a settings link and compares the
// item on screen with the page that the router holds. The location and the app's start share one
// async scope, and the route's view is then polled for, because it appears only later.
class SettingsRouteWindowTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(main.open()); }
    void TearDown() override { ASSERT_TRUE(main.close()); }

    testsupport::RootViewWindow main;
};

TEST_F(SettingsRouteWindowTest, ALinkToTheSettingsShowsTheRoutesViewFillingTheWindow) {
    {
        async::Context::Scope scope(main.runtime->async());
        main.runtime->router().router().go(router::Location::parse("/settings?section=device"));
        app::runTavrinApp(*main.runtime, main.store);
    }
    QQuickWindow& window = main.window->view();
    QQuickItem* shown = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        shown = testsupport::findItem(main.window->rootItem(), QStringLiteral("settingsRouteView"));
        // The item can be found before it is laid out, so a width above zero is part of the wait.
        return shown && shown->isVisible() && shown->width() > 0;
    }));
    ASSERT_TRUE(testsupport::frameShown(window));
    QObject* view = shown->property("view").value<QObject*>();
    ASSERT_NE(view, nullptr);
    // The item on screen has to show the very view object of the router's top page, not an equal
    // second one.
    EXPECT_EQ(view, main.runtime->router().topPage()->view());
    EXPECT_EQ(view->property("initialSection").toString(), "device");
    // Both rectangles are taken to scene coordinates, so they compare equal whatever items lie
    // between the two.
    const QRectF area = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    const QRectF content = main.window->rootItem()->mapRectToScene(
        QRectF(0, 0, main.window->rootItem()->width(), main.window->rootItem()->height()));
    EXPECT_EQ(area, content);
}

}  // namespace
