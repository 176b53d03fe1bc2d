// The classroom routes with the classroom screen's factories, over the
// window's router without a window: a session link gets the classroom screen
// (kept through the page's rebuilds, released when the root view goes), a
// link without a usable token the error view's scope, whose leave goes back
// or home; the classroom screen's own leave cleans up and leaves the route.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/sls/sls.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/pages/app_router.h"
#include "feature/parts/classroom/screen/classroom_error_scope.h"
#include "testsupport/classroom_scope_fixture.h"
#include "testsupport/link_token.h"
#include "testsupport/no_log_uploads.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::ClassroomErrorScope;
using app::ClassroomPage;
using app::ClassroomViewController;
using router::Location;

// Puts a real AppRouter over the fixture's window and counts in screensMade how often the
// classroom factory runs, so a test can tell a kept screen from one made again.
class ClassroomRouteTest : public classroomscreen::ScopeFixture {
protected:
    ClassroomRouteTest() {
        // Keeps window.ctx the current context until the constructor ends, so the holders and the
        // router are made and attached inside it.
        async::Context::Scope scope(window.ctx);
        autoLog = std::make_unique<app::AutoLogCubit>(window.ctx, log.logger, &store,
                                                      std::make_unique<testsupport::NoLogUploads>(), 600s, &observer);
        appRouter = std::make_unique<app::AppRouter>(window.ctx, log.logger, *sls, locale);
        // A plain pointer into appRouter, valid only while that object lives.
        leaveRouter = &appRouter->router();
        app::RouteViews views;
        views.classroom = [this](const app::ClassroomParams& p) {
            ++screensMade;
            return makeView(p);
        };
        // The error scope gets the router itself, because its leave has to pop the page or go
        // home. It leaves screensMade alone, so an error link counts as no screen.
        views.classroomError = [this] {
            return std::make_unique<ClassroomErrorScope>(windowServices(), &appRouter->router());
        };
        // The factories are in place before attach, so the router has them for the first link a
        // test opens.
        appRouter->setViews(std::move(views));
        appRouter->attach(*autoLog);
    }
    ~ClassroomRouteTest() override {
        // The order matters: attach took the auto-log holder by reference, so the router detaches
        // and goes before it. The ten virtual seconds between let closes begun by the released
        // screens run out while the window's context still exists.
        appRouter->detach();
        appRouter.reset();
        window.scheduler.advance(10s);
        autoLog.reset();
    }

    // A session link of the fixture's session as a learner.
    static std::string sessionLink(const std::string& path = "/classroom") {
        // The user id equals studentId, so this is the learner's link, and holderwindow::kMe is
        // the teacher here. Tests that check the user therefore expect kPeer.
        const nlohmann::ordered_json claims{
            {"appId", "app-1"},         {"trainingOrderId", "training-1001"}, {"duration", "30"},
            {"isTrial", false},         {"teacherId", holderwindow::kMe},      {"studentId", holderwindow::kPeer},
            {"userId", holderwindow::kPeer}, {"userName", "Mia"},             {"userPhotoUrl", ""},
            {"userType", "STUDENT"}};
        return path + "?token=" + testsupport::unsignedLinkToken(claims);
    }
    // Null when the top page is of another class. An error link also gives a ClassroomPage, told
    // apart by showsError().
    ClassroomPage* topClassroom() const { return qobject_cast<ClassroomPage*>(appRouter->topPage()); }
    std::vector<std::string> stack() const {
        // Bottom page first: a classroom pushed over home reads "/", "/classroom". A page without
        // a name shows as "?".
        std::vector<std::string> out;
        for (const router::Page* page : appRouter->router().pages()) out.push_back(page->name().value_or("?"));
        return out;
    }
    // The router lets popped pages go on a later turn.
    static void letPagesGo() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Declared before appRouter, so even plain member destruction would end the router first.
    std::unique_ptr<app::AutoLogCubit> autoLog;
    std::unique_ptr<app::AppRouter> appRouter;
    int screensMade = 0;
};

TEST_F(ClassroomRouteTest, ASessionLinkGetsItsScreenKeptThroughRebuildsAndReleasedWithTheRootView) {
    for (const char* path : {"/classroom", "/classroom_webonly"}) {
        SCOPED_TRACE(path);
        appRouter->router().go(Location::parse(sessionLink(path)));
        ClassroomPage* page = topClassroom();
        ASSERT_NE(page, nullptr);
        ClassroomViewController* screen = page->classroom();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->isMounted());
        EXPECT_FALSE(page->showsError());
        EXPECT_EQ(screen->params().userId, holderwindow::kPeer);
        EXPECT_EQ(sls->userId(), holderwindow::kPeer);
        app::ClassroomCubit* session = &screen->classroom();

        // The rebuild must reuse the page's screen and its session holder. The token is unchanged,
        // so the screen keeps its single reporter too.
        appRouter->rebuild();  // another locale
        EXPECT_EQ(page->classroom(), screen);
        EXPECT_EQ(&screen->classroom(), session);
        EXPECT_EQ(screen->reporterCount(), 1u);
    }
    // One screen for each of the two paths; a factory call on each rebuild would make it 4.
    EXPECT_EQ(screensMade, 2);

    ClassroomPage* page = topClassroom();
    auto imHandle = page->classroom()->im().handle();
    int changes = 0;
    QObject::connect(page, &app::RoutePage::viewChanged, [&] { ++changes; });
    // The page outlives the detach but gives up its view, which it announces once. The handle
    // taken before reads null once the IM holder is gone. No media holder was made, so its close
    // needs no time to pass, only the queued work to run.
    appRouter->detach();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(page->view(), nullptr);
    window.scheduler.runUntilIdle();
    EXPECT_EQ(imHandle.get(), nullptr);  // its holders closed and went
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

TEST_F(ClassroomRouteTest, ALinkWithoutAUsableTokenGetsTheErrorViewWhoseLeaveGoesBackOrHome) {
    // Over another page: back to it.
    appRouter->router().push(Location::parse("/classroom?token=not-a-jwt"));
    ClassroomPage* page = topClassroom();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->showsError());
    auto* error = qobject_cast<ClassroomErrorScope*>(page->view());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isMounted());
    EXPECT_EQ(stack(), (std::vector<std::string>{"/", "/classroom"}));
    auto left = start(error->leaveClassroom());
    EXPECT_TRUE(left->done && !left->error);
    EXPECT_EQ(stack(), std::vector<std::string>{"/"});
    // No event loop runs here, so the popped page's deferred deletion has to be delivered by hand.
    letPagesGo();

    // Alone: home.
    appRouter->router().go(Location::parse("/classroom_webonly?token="));
    // Fetched again from the new top page, since the earlier scope belonged to the page that was
    // left.
    error = qobject_cast<ClassroomErrorScope*>(appRouter->topPage()->view());
    ASSERT_NE(error, nullptr);
    left = start(error->leaveClassroom());
    EXPECT_TRUE(left->done && !left->error);
    EXPECT_EQ(stack(), std::vector<std::string>{"/"});
    // Neither the malformed nor the empty token reached the classroom factory.
    EXPECT_EQ(screensMade, 0);
}

// Leaving from the terms: the holders the leave needs are made then, cleaned
// up, and the route is left; the screen goes with its page.
TEST_F(ClassroomRouteTest, TheScreensLeaveCleansUpAndLeavesTheRoute) {
    appRouter->router().push(Location::parse(sessionLink()));
    ClassroomViewController* screen = topClassroom()->classroom();
    ASSERT_NE(screen, nullptr);
    // Makes sure the media holder seen after the leave starts was made by the leave and not by the
    // mount.
    ASSERT_FALSE(screen->hasTrtc());
    auto imHandle = screen->im().handle();

    // Both holders must exist as soon as the call returns, before any virtual time has passed.
    auto left = start(screen->leaveClassroom());
    EXPECT_TRUE(screen->hasTrtc());
    EXPECT_TRUE(screen->hasOngoing());
    window.scheduler.advance(6s);
    ASSERT_TRUE(left->done);
    EXPECT_FALSE(left->error) << left->errorMessage();
    EXPECT_EQ(stack(), std::vector<std::string>{"/"});
    // Two stages: deleting the popped page ends the screen, then the advance gives the holders
    // time to close. The IM holder goes only after the media holder's close, so its handle is
    // checked last.
    letPagesGo();
    window.scheduler.advance(6s);
    EXPECT_EQ(imHandle.get(), nullptr);
    EXPECT_THAT(uncaught, testing::IsEmpty());
}

}  // namespace

TEST_F(ClassroomRouteTest, TheScreensPageIsCurrentUnderADialogButNotUnderAnotherPage) {
    appRouter->router().go(Location::parse(sessionLink()));
    ClassroomPage* page = topClassroom();
    ASSERT_NE(page, nullptr);
    // A QPointer turns null if the screen is destroyed, so it does not keep the address of a
    // screen that went with its page.
    QPointer<ClassroomViewController> screen = page->classroom();
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isPageCurrent());

    appRouter->router().pushModal(router::PageContent{QUrl(QStringLiteral("qrc:/dialog.qml")), nullptr});
    EXPECT_TRUE(screen->isPageCurrent());  // a dialog over the session

    // Unlike the dialog, a pushed page takes the current place from the screen's page; popping it,
    // with the dialog still open, gives the place back.
    appRouter->router().push(Location::parse("/settings"));
    EXPECT_FALSE(screen->isPageCurrent());  // another page over it
    appRouter->router().pop();
    EXPECT_TRUE(screen->isPageCurrent());
}
