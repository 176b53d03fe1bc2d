// The coach's in-window web app in the tablet layout (forced class,
// 1024 x 768) of a real main window under Xvfb, on virtual time, over a real
// session scope (IM on the local back end, the media room on the SDK
// stand-in) and a real training view on the back end's fixture web app, as
// the page and the coach see it:
//  - the page is told it runs inside the classroom, then opens the course
//    page of the session, and is told again after each later load;
//  - the coach shares: the web app fills the content pane, in
//    <screenshots>/classroom/tablet-coach-pane-sharing-en.png;
//  - a killed renderer: the failure screen's log upload opens the settings
//    on Upload Logs, and its Reload brings the course page back;
//  - at exit the web view is gone before the exit closes the windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "core/i18n/app_locale.h"
#include "embedder/channel.h"
#include "embedder/window.h"
#include "feature/components/kit/responsive/responsive.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "testsupport/fixture_client.h"
#include "testsupport/im_cubit_client.h"
#include "testsupport/paths.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/session_window_fixture.h"
#include "trtc_sdk/test_control.h"

namespace {

using namespace std::chrono_literals;
using app::AppLocale;
using testing::ElementsAre;
using testing::IsEmpty;

// The frame with the running session in it, as the classroom screen puts them.
const std::string kOngoingPage = classroomscreen::framedStepPage(
    "        isOngoing: true\n        ClassroomOngoingView { anchors.fill: parent; scope: testScope }");

// What the page is told about the classroom.
const std::vector<std::string> kClassroomActions = {"setIsInsideClassroom", "gotoCoursePage"};

class CoachPaneWebAppTest : public classroomscreen::SessionWindowFixture {
protected:
    CoachPaneWebAppTest() {
        webAppOrigin = fixture.origin();
        embedder::MethodChannel(messenger, "velmora/multi_window").setMethodCallHandler([](embedder::MethodCall call) {
            return answerWindows(std::move(call));
        });
        appExit = std::make_unique<app::DesktopAppExitManager>(window.ctx, log.logger, control, messenger,
                                                            app::ProcessExit{[](int) {}, [] {}});
        exitManager = appExit.get();
    }
    // The scope and its pane go first: the pane clears its unloader from the
    // exit manager as it goes.
    ~CoachPaneWebAppTest() override {
        dialogs.closeAll();
        root.reset();
        scope.reset();
        window.scheduler.runUntilIdle();
    }

    static QCoro::Task<embedder::Value> answerWindows(embedder::MethodCall call) {
        if (call.method == "currentWindow") co_return embedder::Value{{"windowId", 0}, {"arguments", ""}};
        co_return embedder::Value::array({0});
    }

    // The coach's session with the learner in it (the camera on), on the
    // tablet in English, and the page's first course page.
    void openSession() {
        fixture.setScript(script);
        fixture.clearEvents();
        trtc::test::addRemoteUser(imcubit::kLearner.userId);
        trtc::test::setRemoteVideo(imcubit::kLearner.userId, true);
        openRoom(imcubit::paramsOf(imcubit::kCoach));
        peers.push_back(imcubit::joinedClient(backend, imcubit::kLearner));
        ASSERT_TRUE(testsupport::waitUntil([&] { return scope->im().state().student().has_value(); }));
        enterMediaRoom(*scope, imcubit::kCoach.userId);
        forcedLayout = app::ResponsiveSize::tablet;
        ASSERT_TRUE(showPage(AppLocale::en, kOngoingPage.c_str(), QSize(1024, 768),
                             {{QStringLiteral("testScope"), QVariant::fromValue<QObject*>(scope.get())}}));
        ASSERT_TRUE(whileTimeRuns([&] { return fixture.requestData("gotoCoursePage").size() == 1; }))
            << testing::PrintToString(fixture.requestActions());
    }

    // The coach shares through the prompt over the web app, which goes.
    void startSharing() {
        click(item("sharePromptButton"));
        ASSERT_TRUE(whileTimeRuns([&] {
            return scope->trtc().state().localUser.screenShareEnabled && !item("coachPaneSharePrompt");
        }));
    }
    // Waits for pred while the window's time runs with the real time (the
    // engine and the back end run on real time).
    bool whileTimeRuns(const std::function<bool()>& pred, int maxMs = 20000) {
        QElapsedTimer real;
        real.start();
        std::int64_t moved = 0;
        return testsupport::waitUntil(
            [&] {
                const std::int64_t due = real.elapsed();
                if (due > moved) window.scheduler.advance(std::chrono::milliseconds(due - moved));
                moved = due;
                return pred();
            },
            maxMs);
    }
    // The page's requests about the classroom, in order.
    std::vector<std::string> classroomActions() {
        std::vector<std::string> out;
        for (const std::string& action : fixture.requestActions())
            if (std::find(kClassroomActions.begin(), kClassroomActions.end(), action) != kClassroomActions.end())
                out.push_back(action);
        return out;
    }
    // The web view the pane shows now, if any.
    QQuickItem* webView() const {
        QQuickItem* slot = item("sentinelWebViewSlot");
        return slot ? slot->property("webView").value<QQuickItem*>() : nullptr;
    }
    QRectF sceneRect(QQuickItem* it) const {
        return it ? it->mapRectToScene(QRectF(0, 0, it->width(), it->height())) : QRectF();
    }
    bool logged(const std::string& line) const {
        for (const auto& m : log.messages())
            if (m == line) return true;
        return false;
    }

    testsupport::FixtureClient fixture{[this] { return backend.port(); }};
    nlohmann::ordered_json script = {{"install", "onConfig"}};
    embedder::BinaryMessenger messenger;
    embedder::WindowControl control{quick};
    std::unique_ptr<app::DesktopAppExitManager> appExit;
};

TEST_F(CoachPaneWebAppTest, ThePageIsToldItIsInTheClassroomOpensTheCourseAndIsToldAgainAfterEachLoad) {
    openSession();
    EXPECT_THAT(classroomActions(), ElementsAre("setIsInsideClassroom", "gotoCoursePage"));
    EXPECT_EQ(fixture.requestData("setIsInsideClassroom").front(), R"({"flag":true})");
    EXPECT_EQ(fixture.requestData("gotoCoursePage").front(), R"({"courseOrderId":"2077"})");
    EXPECT_TRUE(whileTimeRuns([&] { return logged("Opening the training course page."); }));

    QPointer<QQuickItem> view = webView();
    ASSERT_TRUE(view);
    for (std::size_t load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        QMetaObject::invokeMethod(view, "reload");
        ASSERT_TRUE(whileTimeRuns([&] { return fixture.requestData("setIsInsideClassroom").size() == 1 + load; }))
            << testing::PrintToString(fixture.requestActions());
    }
    EXPECT_THAT(classroomActions(),
                ElementsAre("setIsInsideClassroom", "gotoCoursePage", "setIsInsideClassroom", "setIsInsideClassroom"));
    EXPECT_EQ(webView(), view) << "the same web view throughout";
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CoachPaneWebAppTest, WhileTheCoachSharesTheWebAppFillsTheContentPane) {
    openSession();
    ASSERT_NE(item("coachPaneSharePrompt"), nullptr) << "the learner is in, nobody shares";
    startSharing();
    QQuickItem* view = webView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(sceneRect(view), sceneRect(item("ongoingTabletContentPane")));
    EXPECT_EQ(sceneRect(view), QRectF(286, 30, 1024 - 286, 768 - 30)) << "below the frame's header";
    EXPECT_EQ(item("coachPaneMemberLeft"), nullptr);
    EXPECT_EQ(item("coachPaneRemoteShare"), nullptr);
    // The web app's shape reaches the room a second after its size settled.
    ASSERT_TRUE(whileTimeRuns([&] {
        const auto ratio = scope->im().state().localTrainingAppSizeCustomAspectRatio;
        return ratio && *ratio == 1;
    }));
    advance(200ms);
    ASSERT_TRUE(testsupport::grabWindowPng(quick, testsupport::screenshotDir() +
                                                      "/classroom/tablet-coach-pane-sharing-en.png"));
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CoachPaneWebAppTest, AKilledRenderersLogUploadOpensTheSettingsOnUploadLogsAndReloadOpensTheCourseAgain) {
    openSession();
    startSharing();
    QPointer<QQuickItem> crashed = webView();
    ASSERT_TRUE(crashed);
    // The engine's debug address that makes the page's renderer crash.
    crashed->setProperty("url", QUrl(QStringLiteral("chrome://crash")));
    ASSERT_TRUE(whileTimeRuns([&] {
        QQuickItem* upload = item("sentinelUploadLog");
        return upload && upload->isVisible();
    }));

    click(item("sentinelUploadLog"));
    ASSERT_TRUE(whileTimeRuns([&] { return dialogs.openDialogs().size() == 1; }));
    app::DialogSession* settings = dialogs.openDialogs().front();
    EXPECT_EQ(settings->component().fileName(), QStringLiteral("SettingsDialogPage.qml"));
    EXPECT_EQ(settings->properties().value(QStringLiteral("initialSection")).toString(), QStringLiteral("uploadLog"));
    settings->close(false);
    ASSERT_TRUE(whileTimeRuns([&] { return dialogs.openDialogs().empty(); }));

    click(item("sentinelReload"));
    ASSERT_TRUE(whileTimeRuns([&] { return fixture.requestData("gotoCoursePage").size() == 2; }))
        << testing::PrintToString(fixture.requestActions());
    EXPECT_TRUE(crashed.isNull());
    EXPECT_NE(webView(), nullptr);
    EXPECT_THAT(uncaught, IsEmpty());
}

TEST_F(CoachPaneWebAppTest, AtExitTheWebViewIsGoneBeforeTheExitClosesTheWindows) {
    openSession();
    QPointer<QQuickItem> view = webView();
    ASSERT_TRUE(view);
    std::vector<std::string> order;
    QObject::connect(view, &QObject::destroyed, [&] { order.push_back("web view gone"); });
    appExit->registerChildWindowCloser(this, [&]() -> QCoro::Task<void> {
        order.push_back("windows closing");
        co_return;
    });
    QObject::connect(&control, &embedder::WindowControl::destroyRequested, [&] { order.push_back("window gone"); });

    auto exiting = start(appExit->requestExit());
    ASSERT_TRUE(whileTimeRuns([&] { return exiting->done; }));
    EXPECT_THAT(order, ElementsAre("web view gone", "windows closing", "window gone"));
    EXPECT_EQ(item("sentinelWebViewSlot"), nullptr) << "the web app left the tree";
    EXPECT_THAT(uncaught, IsEmpty());
}

}  // namespace
