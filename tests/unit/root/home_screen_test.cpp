// The home screen's answers to the training web app: sessions opened one at
// a time through the app's router, log uploads and their answers, the user
// id, back navigation and the exit unloader, on virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/sls/sls.h"
#include "feature/cubits/auto_log_cubit.h"
#include "feature/pages/app_router.h"
#include "feature/parts/home/home_screen.h"
#include "feature/parts/home/home_version_cubit.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "testsupport/fake_web_view_controller.h"
#include "feature/cubits/upload_log_range.h"
#include "router/router.h"
#include "state/persisted_store.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/recording_observer.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::HomeScreen;
using testing::ElementsAre;

// Holds a pointer to the answer instead of a copy and reads it when the upload runs. A test can
// therefore change the fixture's answer between uploads without building a new cubit.
class AnsweringUploader final : public app::LogRangeUploader {
public:
    explicit AnsweringUploader(app::UploadLogRangeResult* answer) : answer_(answer) {}
    QCoro::Task<app::UploadLogRangeResult> uploadRange(std::int64_t, std::int64_t, std::optional<std::string>) override {
        co_return *answer_;
    }
    void close() override {}

private:
    app::UploadLogRangeResult* answer_;
};

using HistoryWebView = testsupport::FakeWebViewController;

// Puts a mounted HomeScreen on top of a real router that is never attached to a root view. Pages
// are thus stacked but not built, and the tests read what was opened from the locations alone.
class HomeScreenTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        testsupport::runTask(store.open(dir.path()));
        autoLog = std::make_unique<app::AutoLogCubit>(window.ctx, log.logger, &store,
                                                      std::make_unique<AnsweringUploader>(&answer), 600s, &observer);
        appRouter = std::make_unique<app::AppRouter>(window.ctx, log.logger, sls, locale);
        // Without an attach() nothing opens home by itself, so "/" is placed here as the page the
        // home screen pushes others onto.
        appRouter->router().go(router::Location::parse("/"));
        HomeScreen::Services s;
        s.context = &window.ctx;
        s.logger = &log.logger;
        s.sls = &sls;
        s.autoLog = autoLog.get();
        s.router = &appRouter->router();
        s.localeSync = &localeSync;
        s.version = &version;
        // Completes at once and leaves a note, so waiting for a frame costs no virtual time and
        // can be counted.
        s.nextFrame = [this]() -> QCoro::Task<void> {
            frames.push_back("frame");
            co_return;
        };
        home = std::make_unique<HomeScreen>(s);
        home->mount();
    }
    // The home screen holds plain pointers to the router and the cubit, so it goes first.
    // Resetting it here also ends it before frames, which is declared after it and would otherwise
    // be destroyed earlier, although nextFrame writes to it.
    void TearDown() override {
        home.reset();
        appRouter.reset();
        autoLog.reset();
    }
    // Lists full locations with their query, not just page names, because these tests check the
    // encoded token and the section.
    std::vector<std::string> stack() const {
        std::vector<std::string> out;
        for (const router::Page* page : appRouter->router().pages())
            out.push_back(page->location() ? page->location()->toString() : page->typeName());
        return out;
    }
    // Starts the task in the window's context and drains all work that is ready, without moving
    // the clock. A task waiting on a timer comes back with done still false, and its outcome can
    // be checked again after advancing the time.
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> run(QCoro::Task<T> task) {
        async::Context::Scope scope(window.ctx);
        auto out = testsupport::watch(std::move(task));
        window.scheduler.runUntilIdle();
        return out;
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    QTemporaryDir dir;
    state::PersistedStore store;
    app::Sls sls{window.ctx, app::SlsConfig{}};
    app::LocaleSettings locale;
    testsupport::RecordingObserver observer;
    app::UploadLogRangeResult answer = app::UploadLogRangeResult::uploaded;
    app::AppLocaleSync localeSync{window.ctx, log.logger, locale};
    // The server names a newer version.
    app::HomeVersionCubit version{
        []() -> QCoro::Task<app::TavrinPublicApiGetGlobalConfigurationResponseData> {
            app::TavrinPublicApiGetGlobalConfigurationResponseData c;
            c.clientVersionName = "99.0.0";
            c.clientVersionCode = 9900;
            co_return c;
        },
        []() -> QCoro::Task<app::AppPackageInfo> { co_return app::AppPackageInfo{"1.0.0", "1"}; }};
    std::unique_ptr<app::AutoLogCubit> autoLog;
    std::unique_ptr<app::AppRouter> appRouter;
    std::unique_ptr<HomeScreen> home;
    std::vector<std::string> frames;
};

TEST_F(HomeScreenTest, ABurstOfSessionRequestsOpensOneClassroomAndTheNextAfterItReturns) {
    // Each request is drained before the next is made, so the nine later ones meet a classroom
    // that is already open. The token is encoded as a query value: "tok en/0" becomes
    // "tok%20en%2F0".
    for (int i = 0; i < 10; ++i) run(home->openClassroom("tok en/" + std::to_string(i)));
    EXPECT_THAT(stack(), ElementsAre("/", "/classroom?token=tok%20en%2F0"));
    int duplicates = 0;
    for (const auto& r : log.records)
        duplicates += r.message == "Ignoring a duplicate gotoClassroom request from the home screen." ? 1 : 0;
    EXPECT_EQ(duplicates, 9);

    ASSERT_TRUE(appRouter->router().pop());
    // Lets the first request notice that its page has gone. Until it has finished, a further
    // request would count as a duplicate.
    window.scheduler.runUntilIdle();
    run(home->openClassroom("next"));
    EXPECT_THAT(stack(), ElementsAre("/", "/classroom?token=next"));
}

TEST_F(HomeScreenTest, TheSettingsAndDevicePagesArePushedInAMicrotaskWhileMounted) {
    run(home->openSettingsPage());
    EXPECT_THAT(stack(), ElementsAre("/", "/settings"));
    ASSERT_TRUE(appRouter->router().pop());
    run(home->openDevicePage());
    EXPECT_THAT(stack(), ElementsAre("/", "/settings?section=device"));
    ASSERT_TRUE(appRouter->router().pop());

    // Unmounted between the request and its microtask: nothing is pushed.
    {
        // Uses watch() and not run(), as run() would drain the microtask and push the page before
        // the unmount.
        async::Context::Scope scope(window.ctx);
        auto request = testsupport::watch(home->openSettingsPage());
        home->unmount();
    }
    window.scheduler.runUntilIdle();
    EXPECT_THAT(stack(), ElementsAre("/"));
}

TEST_F(HomeScreenTest, ALogUploadIsAnsweredTrueOnlyWhenItUploadedOrFoundNothing) {
    const std::vector<std::pair<app::UploadLogRangeResult, bool>> cases = {
        {app::UploadLogRangeResult::uploaded, true},
        {app::UploadLogRangeResult::empty, true},
        {app::UploadLogRangeResult::failure, false},
    };
    for (const auto& [result, expected] : cases) {
        SCOPED_TRACE(std::string(app::uploadLogRangeResultName(result)));
        // The uploader reads this through its pointer, so the cubit made in SetUp gives the new
        // answer.
        answer = result;
        window.scheduler.advance(1min);  // a range of logs since the last upload
        // Cleared each round, so the log check below cannot be met by a line from an earlier case.
        log.records.clear();
        auto uploaded = run(home->uploadLogs("u-7"));
        ASSERT_TRUE(uploaded->done);
        // A failed upload is reported as the value false; the task itself must still end without
        // an error.
        ASSERT_FALSE(uploaded->error) << uploaded->errorMessage();
        EXPECT_EQ(*uploaded->value, expected);
        EXPECT_TRUE(log.has("The home web view requested a log upload: AutoLogUploadResult." +
                            std::string(app::uploadLogRangeResultName(result)) + "."));
    }
    EXPECT_EQ(sls.userId(), std::optional<std::string>("u-7"));
}

TEST_F(HomeScreenTest, BackStaysWithTheTermsThenGoesBackInTheWebAppThenToThePlatform) {
    EXPECT_EQ(home->back(false), HomeScreen::Back::toPlatform) << "no web view yet";
    auto view = std::make_unique<HistoryWebView>();
    // One step of history allows exactly one back inside the web app. back(true) must not use it
    // up, back(false) takes it from 1 to 0, and the next back(false) goes to the platform.
    view->history = 1;
    home->webViewCreatedBy(*view);
    EXPECT_TRUE(home->webViewCreated());
    EXPECT_EQ(home->back(true), HomeScreen::Back::ignored);
    EXPECT_EQ(view->history, 1);
    EXPECT_EQ(home->back(false), HomeScreen::Back::inWebApp);
    EXPECT_EQ(view->history, 0);
    EXPECT_TRUE(log.has("Navigating back in the home web view."));
    EXPECT_EQ(home->back(false), HomeScreen::Back::toPlatform);
}

TEST_F(HomeScreenTest, TheExitUnloaderTakesTheWebAppAwayThenWaitsAFrameAndThreeHundredMilliseconds) {
    int changes = 0;
    home->setChangeListener([&] { ++changes; });
    auto unloaded = run(home->unload());
    EXPECT_FALSE(home->showTraining());
    EXPECT_EQ(changes, 1);
    EXPECT_THAT(frames, ElementsAre("frame"));
    // The frame has passed and no ready work is left, so only the delay holds the task. Advancing
    // 299 ms and then 1 ms pins it to exactly 300 ms.
    EXPECT_FALSE(unloaded->done);
    window.scheduler.advance(299ms);
    EXPECT_FALSE(unloaded->done);
    window.scheduler.advance(1ms);
    EXPECT_TRUE(unloaded->done);
    // Already gone: done at once.
    auto again = run(home->unload());
    // The second call finishes without the clock moving, and frames still holds a single entry, so
    // neither wait is repeated.
    EXPECT_TRUE(again->done);
    EXPECT_THAT(frames, ElementsAre("frame"));
}

TEST_F(HomeScreenTest, TheUserIdReportedReachesTheRemoteLogAndTheAutomaticUpload) {
    run(home->reportUserId("u-9"));
    EXPECT_EQ(sls.userId(), std::optional<std::string>("u-9"));
    EXPECT_EQ(autoLog->state().lastUserId, std::optional<std::string>("u-9"));
    EXPECT_TRUE(log.has("Recording the userId reported by the home web view."));
}

TEST_F(HomeScreenTest, AReadyPageIsBoundAndHearsTheVersionFoundBeforeItWasReady) {
    window.scheduler.runUntilIdle();  // the check started at mount has ended
    testsupport::FakeWebViewController page;
    // Queued before the SDK exists, because initialize() is run to its end below and needs its
    // answers by then. The second answer is JSON text inside a string, not an object.
    page.answers.push_back(std::optional<nlohmann::ordered_json>(true));
    page.answers.push_back(std::optional<nlohmann::ordered_json>(R"({"action":"notifyNewVersionDetected","data":{}})"));
    app::TavrinSdk sdk(window.ctx, log.logger, page);
    auto up = run(sdk.initialize());
    ASSERT_TRUE(up->done && !up->error) << up->errorMessage();
    {
        async::Context::Scope scope(window.ctx);
        home->sdkReady(sdk);
    }
    // sdkReady() only starts the work; the binding and the version message are checked once the
    // queue has been drained.
    window.scheduler.runUntilIdle();
    EXPECT_TRUE(localeSync.isBound(sdk));
    ASSERT_FALSE(page.evaluations.empty());
    // The message sits in the script as JSON inside a string literal, hence the backslash before
    // each quote. The name and code come from the version cubit, while the description and the
    // force flag, which it left unset, arrive as "" and false.
    EXPECT_NE(page.evaluations.back().body.find(
                  R"(\"newVersion\":\"99.0.0\",\"newVersionCode\":9900,\"newVersionDescription\":\"\",\"shouldForceUpdate\":false,\"isTavrinWeb\":false)"),
              std::string::npos)
        << page.evaluations.back().body;
    // The home screen lets go of the SDK while it still exists; dispose() follows only after the
    // binding is gone.
    home->sdkDisposed(sdk);
    EXPECT_FALSE(localeSync.isBound(sdk));
    run(sdk.dispose());
}

}  // namespace
