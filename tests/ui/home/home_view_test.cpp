// The main window's home screen as it runs: the fixture web app full size
// in the real web view, the terms over it, the page's requests, back
// navigation by mouse and keyboard, and the exit that takes the web view
// away first; the local back end in-process on loopback, the configuration
// endpoint unreachable.
#include <QPointer>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "backend.h"
#include "embedder/window.h"
#include "feature/cubits/home_ui_cubit.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/webview/web_engine_view_host.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/parts/home/home_view.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "main.h"
#include "runtime/window_apps.h"
#include "state/persisted_store.h"
#include "testsupport/quick_items.h"
#include "testsupport/fixture_client.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/window_start_options.h"
#include "testsupport/paths.h"

namespace {

using Json = nlohmann::ordered_json;

// The walk does not enter a web view's own items.
QQuickItem* itemNamed(QQuickItem* root, const QString& name) { return testsupport::findItem(root, name); }

class HomeViewTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen(0));
        ASSERT_TRUE(dir.isValid());
        startWindow(originSetting());
    }
    // The web app origin setting the window starts with.
    virtual std::string originSetting() const { return origin(); }
    void startWindow(const std::string& webAppOrigin) {
        app::StartOptions options = testsupport::isolatedStartOptions(dir.path());
        options.makeScheduler = nullptr;
        // The configuration endpoint (and every other service but the web
        // app) is unreachable: the home screen goes on without it.
        options.services.webAppOrigin = webAppOrigin;
        options.exitProcess = [this](int status) { exitStatuses.push_back(status); };
        registry.setPluginRegistrant([this](embedder::WindowEngine& w) {
            registry.registerMultiWindowChannel(w);
            w.view().resize(960, 600);
        });
        registry.setEntry([options](embedder::WindowEngine& w) {
            w.setRuntime(std::make_shared<app::AppRuntime>(w, options));
        });
        window = &registry.createMainWindow();
        runtime = app::AppRuntime::of(*window);
        ASSERT_NE(runtime, nullptr);
        runtime->logger().addSink([this](const app::LogRecord& r) { messages.push_back(r.message); });
        testsupport::runTask(store.open(dir.filePath(QStringLiteral("state"))));
    }
    void TearDown() override {
        if (window) ASSERT_TRUE(testsupport::destroyAndWait(window, [&] { registry.destroyWindow(window->id()); }));
    }

    std::string origin() const { return fixture.origin(); }
    QUrl url(const QString& path) const { return QUrl(fixture.url(path)); }
    void setScript(const Json& script) { fixture.setScript(script); }
    std::vector<Json> eventsOf(const std::string& kind) { return fixture.eventsOf(kind); }
    std::vector<std::string> requestActions() { return fixture.requestActions(); }
    bool logged(const std::string& message) const {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
    long countLogged(const std::string& message) const { return std::count(messages.begin(), messages.end(), message); }

    app::TavrinAppController& run(bool termsAccepted) {
        async::Context::Scope scope(runtime->async());
        app::TavrinAppController& app = app::runTavrinApp(*runtime, store);
        if (termsAccepted) app.homeUi().acceptTermsOfService();
        return app;
    }
    app::HomeView* home() {
        auto* page = qobject_cast<app::HomePage*>(runtime->router().router().pages().front()->controller());
        return page ? page->home() : nullptr;
    }
    QQuickItem* root() const { return window->rootItem(); }
    QQuickItem* webView() {
        QQuickItem* slot = itemNamed(root(), QStringLiteral("sentinelWebViewSlot"));
        return slot && !slot->childItems().isEmpty() ? slot->childItems().front() : nullptr;
    }
    app::WebEngineViewHost* host() {
        QQuickItem* view = webView();
        return view ? app::WebEngineViewHost::of(view) : nullptr;
    }
    // The page is ready and has had the app's context pushed: at creation,
    // at the load stop, and the flags once more at the first readiness.
    bool pageReady() {
        return testsupport::waitUntil(
            [&] {
                const auto actions = requestActions();
                return std::count(actions.begin(), actions.end(), "setClassroomFinishConfirmDialogEnabled") >= 3;
            },
            30000);
    }
    // The route the page itself is at (its committed location's fragment).
    std::string pageHash() {
        app::WebEngineViewHost* h = host();
        if (!h) return "<no web view>";
        const std::optional<Json> hash = testsupport::runTask(
            [](app::WebEngineViewHost* h) -> QCoro::Task<std::optional<Json>> {
                co_return co_await h->evaluateJavascript("location.hash", std::chrono::milliseconds(5000));
            }(h));
        return hash && hash->is_string() ? hash->get<std::string>() : "<no answer>";
    }
    std::string pageUrl() {
        app::WebEngineViewHost* h = host();
        return h ? h->url() : std::string();
    }

    backend::Backend backend;
    testsupport::FixtureClient fixture{[this] { return backend.port(); }};
    QTemporaryDir dir;
    state::PersistedStore store;
    embedder::WindowRegistry registry;
    embedder::WindowEngine* window = nullptr;
    app::AppRuntime* runtime = nullptr;
    std::vector<std::string> messages;
    std::vector<int> exitStatuses;
};

TEST_F(HomeViewTest, TheFixtureWebAppFillsTheWindowUnderTheTermsWhichTakeEveryClickUntilAccepted) {
    app::TavrinAppController& app = run(/*termsAccepted=*/false);
    ASSERT_TRUE(pageReady()) << testing::PrintToString(messages);
    // The context push, in its order, after the locale.
    const auto actions = requestActions();
    auto next = actions.begin();
    for (const char* step : {"updateLocale", "setAppVersion", "setAppPlatform", "setNativeAudioPlayerSupported",
                             "setClassroomFinishConfirmDialogEnabled"}) {
        next = std::find(next, actions.end(), step);
        ASSERT_NE(next, actions.end()) << step << " missing in order: " << testing::PrintToString(actions);
        ++next;
    }
    // The entry address carries the full-screen flag.
    EXPECT_EQ(pageUrl(), origin() + "/?tavrinForceFullscreen=true");

    QQuickItem* view = webView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSizeF(window->view().size()));
    QQuickItem* tos = itemNamed(root(), QStringLiteral("homeTosView"));
    ASSERT_NE(tos, nullptr);
    EXPECT_TRUE(tos->isVisible());
    EXPECT_NE(itemNamed(root(), QStringLiteral("homeVersionView")), nullptr);

    // The page's colour, dimmed, shows around the dialog.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !itemNamed(root(), "sentinelLoading")->isVisible(); }));
    ASSERT_TRUE(testsupport::frameShown(window->view()));
    const QString path = testsupport::screenshotDir() + QStringLiteral("/home/home_terms_over_fixture.png");
    ASSERT_TRUE(testsupport::grabWindowPng(window->view(), path));
    const QImage image(path);
    ASSERT_FALSE(image.isNull());
    const QColor corner = image.pixelColor(12, image.height() - 12);
    const QColor fixture("#3A0CA3");
    EXPECT_NEAR(corner.red(), fixture.red() * 0.46, 4) << corner.name().toStdString();
    EXPECT_NEAR(corner.green(), fixture.green() * 0.46, 4) << corner.name().toStdString();
    EXPECT_NEAR(corner.blue(), fixture.blue() * 0.46, 4) << corner.name().toStdString();

    // A click on the dim layer reaches no page; once the terms are accepted
    // the same click does.
    const QPoint outside(12, window->view().height() - 12);
    QTest::mouseClick(&window->view(), Qt::LeftButton, {}, outside);
    {
        async::Context::Scope scope(runtime->async());
        app.homeUi().acceptTermsOfService();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !itemNamed(root(), QStringLiteral("homeTosView")); }));
    QTest::mouseClick(&window->view(), Qt::LeftButton, {}, outside);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !eventsOf("click").empty(); }, 10000));
    EXPECT_EQ(eventsOf("click").size(), 1u);
    // The version check failed on the unreachable endpoint; the app went on.
    EXPECT_EQ(runtime->router().router().pages().size(), 1u);
}

// The web app origin setting in another form a build may write it in: the
// window uses it in the origin's one form and the web app comes up as ever. A
// setting that is no origin leaves the window without a web app (the window
// says so at start-up) and nothing else.
struct OriginSettingCase {
    std::string name;
    std::string setting;  // "{port}": the back end's port
    std::string used;     // empty: the setting is not an origin
};

void PrintTo(const OriginSettingCase& c, std::ostream* out) { *out << c.setting; }

class HomeViewOriginSettingTest : public HomeViewTest, public testing::WithParamInterface<OriginSettingCase> {
protected:
    static std::string withPort(std::string text, std::uint16_t port) {
        const auto at = text.find("{port}");
        if (at != std::string::npos) text.replace(at, 6, std::to_string(port));
        return text;
    }
    std::string originSetting() const override { return withPort(GetParam().setting, backend.port()); }
    std::string used() const { return withPort(GetParam().used, backend.port()); }
};

TEST_P(HomeViewOriginSettingTest, TheWindowUsesTheOriginsOneFormOrShowsNoWebApp) {
    EXPECT_EQ(runtime->services().webAppOrigin, used());
    run(/*termsAccepted=*/true);
    if (used().empty()) {
        EXPECT_EQ(runtime->router().router().locationText(), "/");
        EXPECT_NE(home(), nullptr);
        return;
    }
    ASSERT_TRUE(pageReady()) << testing::PrintToString(messages);
    EXPECT_EQ(pageUrl(), used() + "/?tavrinForceFullscreen=true");
}

INSTANTIATE_TEST_SUITE_P(Settings, HomeViewOriginSettingTest,
                         testing::Values(OriginSettingCase{"UpperCaseAndSlash", "HTTP://LocalHost:{port}/",
                                                           "http://localhost:{port}"},
                                         OriginSettingCase{"WithAPath", "http://127.0.0.1:{port}/app", ""}),
                         [](const testing::TestParamInfo<OriginSettingCase>& info) { return info.param.name; });

TEST_F(HomeViewTest, BackGoesBackInTheWebAppByMouseAndKeyboardButNotUnderTheTerms) {
    app::TavrinAppController& app = run(/*termsAccepted=*/false);
    ASSERT_TRUE(pageReady());
    // Two pages of the web app's router, as the user opened them.
    const std::string base = origin() + "/?tavrinForceFullscreen=true";
    for (const char* route : {"#/a", "#/b"}) {
        webView()->setProperty("url", QUrl(QString::fromStdString(base + route)));
        ASSERT_TRUE(testsupport::waitUntil([&] { return pageHash() == route; })) << pageHash();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return host()->canGoBack(); }));
    window->view().requestActivate();
    const QPoint middle(window->view().width() / 2, window->view().height() / 2);

    // Under the terms nothing moves.
    QTest::mouseClick(&window->view(), Qt::BackButton, {}, middle);
    QTest::keyClick(&window->view(), Qt::Key_Left, Qt::AltModifier);
    {
        async::Context::Scope scope(runtime->async());
        app.homeUi().acceptTermsOfService();
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return !itemNamed(root(), QStringLiteral("homeTosView")); }));
    EXPECT_EQ(pageHash(), "#/b");
    EXPECT_FALSE(logged("Navigating back in the home web view."));

    QTest::mouseClick(&window->view(), Qt::BackButton, {}, middle);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pageHash() == "#/a"; })) << pageHash();
    QTest::keyClick(&window->view(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(testsupport::waitUntil([&] { return pageHash().empty(); })) << pageHash();
    EXPECT_EQ(countLogged("Navigating back in the home web view."), 2);

    // Without history the request is the platform's: the home page stays.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !host()->canGoBack(); }));
    QTest::mouseClick(&window->view(), Qt::BackButton, {}, middle);
    QCoreApplication::processEvents();
    EXPECT_EQ(countLogged("Navigating back in the home web view."), 2);
    EXPECT_EQ(pageHash(), "");
    EXPECT_EQ(runtime->router().router().locationText(), "/");
    EXPECT_TRUE(window->view().isVisible());
}

TEST_F(HomeViewTest, AnotherLocaleInTheSettingsReachesTheSameWebView) {
    app::TavrinAppController& app = run(/*termsAccepted=*/true);
    ASSERT_TRUE(pageReady());
    QPointer<QQuickItem> view = webView();
    ASSERT_TRUE(view);
    {
        async::Context::Scope scope(runtime->async());
        app.settings().updateLocale(app::AppLocale::en);
    }
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            for (const Json& e : eventsOf("request"))
                if (e.value("value", "") == R"({"action":"updateLocale","data":{"locale":"en"}})") return true;
            return false;
        },
        20000))
        << testing::PrintToString(requestActions());
    EXPECT_EQ(webView(), view.data()) << "the web view stays through the rebuild";
}

TEST_F(HomeViewTest, TheWindowMayCloseWhileThePageIsStillStarting) {
    // The page's answers come slowly: the SDK start-up and the context push
    // are in flight when the window goes.
    setScript({{"act", {{"updateLocale", "slowMs:2000"}, {"setAppVersion", "slowMs:2000"}}}});
    run(/*termsAccepted=*/true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !eventsOf("request").empty(); }, 30000));
    const QPointer<QQuickItem> view = webView();
    ASSERT_FALSE(view.isNull());
    ASSERT_TRUE(testsupport::destroyAndWait(window, [&] { registry.destroyWindow(window->id()); }));
    window = nullptr;
    // What was in flight ends without the window: its context is closed, so
    // only what is already queued may still run, and the page that would
    // answer late is gone with its view.
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_TRUE(view.isNull());
}

TEST_F(HomeViewTest, TenSessionRequestsAtOnceOpenOneClassroom) {
    run(/*termsAccepted=*/true);
    ASSERT_TRUE(pageReady());
    Json requests = Json::array();
    for (int i = 0; i < 10; ++i)
        requests.push_back(Json{{"action", "gotoClassroom"}, {"data", {{"token", "t-" + std::to_string(i)}}}});
    setScript({{"do", requests}});
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return eventsOf("reply").size() + eventsOf("error").size() >= 10; }, 30000))
        << testing::PrintToString(fixture.events());
    const auto& pages = runtime->router().router().pages();
    ASSERT_EQ(pages.size(), 2u) << testing::PrintToString(fixture.events());
    EXPECT_EQ(runtime->router().router().locationText(), "/classroom?token=t-0");
    EXPECT_EQ(countLogged("Opening the classroom page from the home screen."), 1);
    EXPECT_EQ(countLogged("Ignoring a duplicate gotoClassroom request from the home screen."), 9);
}

TEST_F(HomeViewTest, TheExitTakesTheWebViewAwayBeforeTheWindowGoes) {
    run(/*termsAccepted=*/true);
    ASSERT_TRUE(pageReady());
    QPointer<QQuickItem> view = webView();
    ASSERT_TRUE(view);
    std::vector<std::string> order;
    QObject::connect(view, &QObject::destroyed, [&] { order.push_back("web view"); });
    QObject::connect(&window->control(), &embedder::WindowControl::destroyRequested,
                     [&] { order.push_back("window destroyed"); });
    app::DesktopAppExitManager* exit = &runtime->exitManager();
    ASSERT_TRUE(testsupport::destroyAndWait(
        window, [&] { async::spawn(runtime->async(), [exit] { return exit->requestExit(); }); }))
        << testing::PrintToString(messages);
    window = nullptr;
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order[0], "web view");
    EXPECT_EQ(order[1], "window destroyed");
    EXPECT_EQ(exitStatuses, std::vector<int>{});
}

}  // namespace
