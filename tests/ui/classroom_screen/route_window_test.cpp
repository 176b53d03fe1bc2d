// The classroom routes in a real main window: a session link shows the
// classroom screen, whose step view is made anew only when the step
// changes; a link without a usable token shows the classroom's error view,
// whose leave goes home. Every service but the local back end is closed.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "embedder/window.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/parts/classroom/screen/classroom_error_scope.h"
#include "feature/parts/classroom/screen/classroom_view.h"
#include "main.h"
#include "runtime/window_apps.h"
#include "state/persisted_store.h"
#include "testsupport/link_token.h"
#include "testsupport/outcome.h"
#include "testsupport/root_view_window.h"
#include "testsupport/quick_items.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"

namespace {

class ClassroomRouteWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen(0));
        ASSERT_TRUE(main.open([](app::StartOptions& options) { options.makeScheduler = nullptr; }));
        window = main.window;
        runtime = main.runtime;
    }
    void TearDown() override { ASSERT_TRUE(main.close()); }

    // The link's page first, then the root view (no home screen under it).
    void open(const std::string& location) {
        async::Context::Scope scope(runtime->async());
        runtime->router().router().go(router::Location::parse(location));
        app::runTavrinApp(*runtime, store);
    }
    static std::string sessionLink() {
        const nlohmann::ordered_json claims{
            {"appId", "app-1"},    {"trainingOrderId", "training-1001"}, {"duration", "30"},
            {"isTrial", false},    {"teacherId", "coach-7"},              {"studentId", "4242"},
            {"userId", "4242"},    {"userName", "Mia"},                   {"userPhotoUrl", ""},
            {"userType", "STUDENT"}};
        return "/classroom?token=" + testsupport::unsignedLinkToken(claims);
    }
    QQuickItem* root() const { return window->rootItem(); }
    QQuickItem* item(const QString& name) const { return testsupport::findItem(root(), name); }
    // What a Loader of the scene shows now.
    QQuickItem* loaded(const QString& loaderName) const {
        QQuickItem* loader = item(loaderName);
        return loader ? qobject_cast<QQuickItem*>(loader->property("item").value<QObject*>()) : nullptr;
    }
    app::RoutePage* top() const { return runtime->router().topPage(); }

    backend::Backend backend;
    testsupport::RootViewWindow main;
    state::PersistedStore& store = main.store;
    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
};

TEST_F(ClassroomRouteWindowTest, ASessionLinkShowsTheScreenWhoseStepViewChangesOnlyWithTheStep) {
    open(sessionLink());
    ASSERT_TRUE(testsupport::waitUntil([&] { return loaded(QStringLiteral("classroomStep")) != nullptr; }));
    QQuickItem* screen = item(QStringLiteral("classroomView"));
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->size(), QSizeF(window->view().size()));
    QQuickItem* terms = loaded(QStringLiteral("classroomStep"));
    EXPECT_TRUE(terms->isVisible());
    EXPECT_GT(terms->width(), 0);
    EXPECT_GT(terms->height(), 0);

    auto* page = qobject_cast<app::ClassroomPage*>(top());
    ASSERT_NE(page, nullptr);
    app::ClassroomViewController* view = page->classroom();
    ASSERT_NE(view, nullptr);
    {
        async::Context::Scope scope(runtime->async());
        app::ClassroomRoomInfo room;
        room.roomId = "room-1001";
        view->classroom().setRoomInfo(room);
    }
    // A step's view is loaded at once when the step changes: none was.
    EXPECT_EQ(loaded(QStringLiteral("classroomStep")), terms);

    {
        async::Context::Scope scope(runtime->async());
        view->classroom().gotoStep(app::ClassroomStep::permission);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] {
        QQuickItem* now = loaded(QStringLiteral("classroomStep"));
        return now != nullptr && now != terms;
    }));
    EXPECT_TRUE(view->hasDevicePermission());
}

TEST_F(ClassroomRouteWindowTest, ALinkWithoutAUsableTokenShowsTheErrorViewWhoseLeaveGoesHome) {
    open("/classroom?token=not-a-jwt");
    ASSERT_NE(top(), nullptr);
    ASSERT_TRUE(top()->showsError());
    auto* scope = qobject_cast<app::ClassroomErrorScope*>(top()->view());
    ASSERT_NE(scope, nullptr);
    // The error view, or until it exists the route's interim error texts.
    const QString title = runtime->localeSettings().t().classroom.error.unableToOpenLink();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return loaded(QStringLiteral("classroomErrorScreen")) != nullptr || testsupport::findText(root(), title);
    }));

    std::shared_ptr<testsupport::Outcome<void>> left;
    {
        async::Context::Scope s(runtime->async());
        left = testsupport::watch(scope->leaveClassroom());
    }
    ASSERT_TRUE(testsupport::settle(left));
    EXPECT_FALSE(left->error) << left->errorMessage();
    EXPECT_EQ(runtime->router().router().locationText(), "/");
    EXPECT_NE(qobject_cast<app::HomePage*>(top()), nullptr);
}

}  // namespace
