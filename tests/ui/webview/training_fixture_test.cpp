// The training web app's view on the local back end's fixture web app: the
// guarded web view, its SDK object and the app's context as the page records
// it and a page request answered by the host (on the open page and under a
// strict content security policy), the same with the camera on an origin
// written without its port, and a failed load replaced by a new web view on
// Reload. Then the faults the view survives: the back end
// down at start, the device offline and back, the renderer killed, a page
// that never gets ready (on virtual time), and the web view's settings the
// training page relies on. Screenshots of the failure screens go to
// <build>/screenshots/webview_faults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickWebEngineProfile>
#include <QTcpServer>
#include <QTest>
#include <QRegularExpression>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "core/utils/connectivity.h"
#include "feature/packages/webview/training_view.h"
#include "feature/packages/webview/url_launcher.h"
#include "feature/packages/webview/web_view_permission_request_handler.h"
#include "feature/utils/desktop_web_view_minimize_manager.h"
#include "fixture_web_view.h"
#include "testsupport/quick_items.h"
#include "testsupport/screenshot.h"
#include "testsupport/paths.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class NoLauncher final : public app::UrlLauncher {
public:
    QCoro::Task<bool> canLaunch(std::string) override { co_return false; }
    QCoro::Task<bool> launch(std::string url, app::UrlLaunchMode) override {
        launched.push_back(url);
        co_return true;
    }
    std::vector<std::string> launched;
};

class TrainingFixtureTest : public testsupport::FixtureWebViewTest {
protected:
    TrainingFixtureTest() = default;
    explicit TrainingFixtureTest(bool virtualTime) : FixtureWebViewTest(virtualTime) {}

    void TearDown() override {
        if (training) training->dispose();
        delete shown.data();
        training.reset();
        FixtureWebViewTest::TearDown();
    }

    app::TrainingParams params(const QString& path) {
        app::TrainingParams p;
        p.locale = app::AppLocale::en;
        p.url = url(path).toStdString();
        p.onReportUserId = [](std::string) -> QCoro::Task<void> { co_return; };
        p.onRequestUploadLog = [](std::string) -> QCoro::Task<bool> { co_return true; };
        p.onWebViewCreated = [this](app::WebViewController&) { ++created; };
        p.onReady = [this](app::TavrinSdk&) { ++readies; };
        p.onSdkDisposed = [this](app::TavrinSdk&) { ++disposedSdks; };
        p.classroomFinishConfirmDialogEnabled = true;
        return p;
    }
    // The view on screen in place of the harness's bare web view.
    void show(app::TrainingParams p) {
        delete item.data();
        app::TrainingView::Services s;
        s.context = &ctx;
        s.logger = &log.logger;
        s.connectivity = connectivity;
        s.allowedOrigins = {webAppOrigin()};
        s.openExternal = [](const QUrl&) {};
        s.permissions = permissions;
        s.minimizeManager = &minimize;
        s.urlLauncher = &launcher;
        training = std::make_unique<app::TrainingView>(s, std::move(p));
        locale.setLocaleSync(app::AppLocale::en);
        app::TranslationProvider::install(engine, locale);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Velmora.App\nTraining { width: 800; height: 500 }\n",
                          QUrl(QStringLiteral("qrc:/training_view_test.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        shown = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{"training", QVariant::fromValue(training.get())}}));
        ASSERT_TRUE(shown) << component.errorString().toStdString();
        shown->setParentItem(window.contentItem());
    }
    std::vector<std::string> requestActions() { return fixture.requestActions(); }
    std::vector<std::string> requestData(const std::string& action) { return fixture.requestData(action); }

    Json script = {{"install", "onConfig"},
                   {"act",
                    {{"updateLocale", "ok"},
                     {"setAppVersion", "ok"},
                     {"setAppPlatform", "ok"},
                     {"setNativeAudioPlayerSupported", "ok"},
                     {"setClassroomFinishConfirmDialogEnabled", "ok"}}}};
    std::shared_ptr<app::SystemConnectivity> connectivity = std::make_shared<app::SystemConnectivity>();
    // The pages' camera and microphone requests (none: denied).
    std::shared_ptr<app::WebViewPermissionRequestHandler> permissions;
    app::DesktopWebViewMinimizeManager minimize;
    app::LocaleSettings locale;
    NoLauncher launcher;
    std::unique_ptr<app::TrainingView> training;
    QPointer<QQuickItem> shown;
    int created = 0;
    int readies = 0;
    int disposedSdks = 0;
};

// On the open page and on the page under a strict content security policy.
using TrainingBridgeTest = testsupport::UnderEachPagePolicy<TrainingFixtureTest>;

TEST_P(TrainingBridgeTest, TheReadyPageGetsTheAppsContextAndItsRequestsAreAnswered) {
    setScript(script);
    clearEvents();
    show(params("/"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return readies == 1; }, 20000));
    // Creation and the load stop each push the context; the pushes may
    // interleave, each in its own order.
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestData("setClassroomFinishConfirmDialogEnabled").size() >= 3; },
                                       20000));
    const auto actions = requestActions();
    ASSERT_FALSE(actions.empty());
    EXPECT_GE(std::count(actions.begin(), actions.end(), "updateLocale"), 1);
    EXPECT_THAT(requestData("updateLocale").front(), R"({"locale":"en"})");
    const auto versions = requestData("setAppVersion");
    ASSERT_FALSE(versions.empty());
    EXPECT_TRUE(QRegularExpression(R"(^\{"version":"[^"]+","buildNumber":"[^"]*","gitCommitHash":"[0-9a-f]{8}"\}$)")
                    .match(QString::fromStdString(versions.front()))
                    .hasMatch())
        << versions.front();
    EXPECT_THAT(requestData("setAppPlatform").front(), R"({"platform":"macos"})");
    for (const auto& d : requestData("setNativeAudioPlayerSupported")) EXPECT_EQ(d, R"({"supported":false})");
    for (const auto& d : requestData("setClassroomFinishConfirmDialogEnabled")) EXPECT_EQ(d, R"({"enabled":true})");
    // A push sends, after the locale, version, platform, audio and dialog in
    // this order (other pushes may come between).
    const std::vector<std::string> push = {"updateLocale", "setAppVersion", "setAppPlatform",
                                           "setNativeAudioPlayerSupported", "setClassroomFinishConfirmDialogEnabled"};
    auto next = actions.begin();
    for (const auto& step : push) {
        next = std::find(next, actions.end(), step);
        ASSERT_NE(next, actions.end()) << step << " missing in order";
        ++next;
    }

    // The page asks for an address with a scheme nobody handles, and plays audio.
    clearEvents();
    Json withRequests = script;
    withRequests["do"] = Json::array({Json{{"action", "openUrl"}, {"data", {{"url", "foo:bar"}}}},
                                      Json{{"action", "playAudio"}, {"data", {{"url", "a.mp3"}}}}});
    setScript(withRequests);
    const auto replies = pageReplies(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies.at(0), R"({"action":"openUrl","data":{"success":false,"error":"No handler registered for scheme: foo"}})");
    EXPECT_EQ(replies.at(1),
              R"({"action":"playAudio","data":{"success":false,"error":"Bad state: Native audio playback is not supported."}})");
    EXPECT_TRUE(launcher.launched.empty());
    EXPECT_EQ(created, 1);
}

INSTANTIATE_TEST_SUITE_P(PagePolicies, TrainingBridgeTest, testsupport::pagePolicies(), testsupport::pagePolicyName);

// The web app's origin written without a port, as a build may write it: the
// back end on port 80 (where this test may bind it), the page's origin without
// a port too. The bridge comes up, the app and the page each call the other,
// and the page gets its camera and microphone.
class TrainingDefaultPortTest : public testsupport::UnderEachPagePolicy<TrainingFixtureTest> {
protected:
    TrainingDefaultPortTest() {
        backendPort = 80;
        originSetting = "http://127.0.0.1";
    }
    void SetUp() override {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 80))
            GTEST_SKIP() << "port 80 cannot be bound here: " << probe.errorString().toStdString();
        probe.close();
        TrainingFixtureTest::SetUp();
    }
};

TEST_P(TrainingDefaultPortTest, TheBridgeAndTheCameraWorkOnAnOriginWithoutAPort) {
    std::vector<app::ClassroomMediaPermission> asked;
    permissions = std::make_shared<app::WebViewPermissionRequestHandler>(
        [&asked](app::ClassroomMediaPermission p) -> QCoro::Task<app::PermissionStatus> {
            asked.push_back(p);
            co_return app::PermissionStatus::granted;
        });
    setScript(script);
    clearEvents();
    show(params("/"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return readies == 1; }, 20000)) << "no handshake";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !requestData("setAppPlatform").empty(); }, 20000));
    EXPECT_EQ(requestData("setAppPlatform").front(), R"({"platform":"macos"})");

    clearEvents();
    Json more = script;
    more["do"] = Json::array({Json{{"action", "openUrl"}, {"data", {{"url", "foo:bar"}}}}});
    more["media"] = true;
    setScript(more);
    const auto replies = pageReplies(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies.at(0), R"({"action":"openUrl","data":{"success":false,"error":"No handler registered for scheme: foo"}})");
    const auto media = mediaOutcome();
    ASSERT_TRUE(media) << "the page recorded no media outcome";
    EXPECT_EQ(media->value("outcome", ""), "granted") << media->dump();
    EXPECT_THAT(asked, ElementsAre(app::ClassroomMediaPermission::camera, app::ClassroomMediaPermission::microphone));
}

INSTANTIATE_TEST_SUITE_P(PagePolicies, TrainingDefaultPortTest, testsupport::pagePolicies(),
                         testsupport::pagePolicyName);

TEST_F(TrainingFixtureTest, AFailedLoadShowsItsScreenAndReloadBringsANewWebView) {
    setScript(script);
    show(params("/__fixture/status/404"));
    app::WebViewSentinel* sentinel = training->sentinel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentinel->failed(); }, 20000));
    EXPECT_EQ(sentinel->failureDetail(), QStringLiteral("HTTP 404"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.has("The training web view load failed (WebViewSentinelLoadFailureKind.http); cancelling in-flight initialization."); },
        10000));
    const int key = sentinel->webViewKey();
    sentinel->retry();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentinel->webViewKey() > key && created >= 2; }, 20000));
    EXPECT_GE(disposedSdks, 1) << "the first web view's SDK object was given up";
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentinel->failed(); }, 20000));
}

// ---- faults the view survives ------------------------------------------------

using namespace std::chrono_literals;

class TrainingFaultsTest : public TrainingFixtureTest {
protected:
    explicit TrainingFaultsTest(bool virtualTime = false) : TrainingFixtureTest(virtualTime) {}

    // Nothing listens at the back end's address any more.
    void stopBackEnd() {
        backend.process().kill();
        ASSERT_TRUE(backend.process().waitForFinished(10000));
    }
    // A back end again at the same address, with the fixture's script.
    void reviveBackEnd() {
        ASSERT_EQ(revived.start(backend.port()), "");
        setScript(script);
        clearEvents();
    }
    // The web view the sentinel shows now, if any.
    QQuickItem* webView() const {
        QQuickItem* slot = testsupport::findItem(shown, QStringLiteral("sentinelWebViewSlot"));
        if (!slot) return nullptr;
        for (QQuickItem* child : slot->childItems())
            if (child->inherits("QQuickWebEngineView")) return child;
        return nullptr;
    }
    bool showsText(const QString& text) const { return testsupport::findText(shown, text) != nullptr; }
    // The failure screen in both languages, each after its title shows.
    void screenshots(const char* name, const QString& enTitle, const QString& zhTitle) {
        const auto grab = [&](app::AppLocale language, const QString& title, const char* suffix) {
            locale.setLocaleSync(language);
            ASSERT_TRUE(testsupport::waitUntil([&] { return showsText(title); })) << title.toStdString();
            EXPECT_TRUE(testsupport::grabWindowPng(
                window, testsupport::screenshotDir() + QStringLiteral("/webview_faults/%1_%2.png")
                            .arg(QLatin1String(name), QLatin1String(suffix))));
        };
        grab(app::AppLocale::zhHans, zhTitle, "zh");
        grab(app::AppLocale::en, enTitle, "en");
    }
    bool reportedFailure() const {
        for (const auto& m : log.messages())
            if (m.rfind("The training web view load failed", 0) == 0) return true;
        return false;
    }

    testsupport::BackendProcess revived;
};

TEST_F(TrainingFaultsTest, BackEndDownAtStartShowsTheNetworkScreenAndReloadLoadsOnceItIsBack) {
    stopBackEnd();
    show(params("/"));
    app::WebViewSentinel* sentinel = training->sentinel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentinel->failed(); }, 20000));
    EXPECT_EQ(sentinel->failureKind(), QStringLiteral("network"));
    EXPECT_THAT(sentinel->failureDetail().toStdString(), HasSubstr("ERR_CONNECTION_REFUSED"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return showsText(QStringLiteral("Unable to open the page")); }));
    EXPECT_TRUE(showsText(QStringLiteral("Reload")));
    screenshots("backend_down", QStringLiteral("Unable to open the page"), QStringLiteral("网页无法打开"));
    EXPECT_TRUE(testsupport::waitUntil([&] { return reportedFailure(); }, 10000));
    EXPECT_EQ(readies, 0);

    // The back end comes up: the failed web view stays until Reload.
    reviveBackEnd();
    EXPECT_EQ(sentinel->webViewKey(), 0);
    QPointer<QQuickItem> failedView = webView();
    sentinel->retry();
    ASSERT_TRUE(testsupport::waitUntil([&] { return readies == 1; }, 20000)) << "the new web view gets ready";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !sentinel->loading(); }, 20000));
    EXPECT_FALSE(sentinel->failed());
    EXPECT_EQ(sentinel->webViewKey(), 1);
    EXPECT_EQ(created, 2);
    EXPECT_TRUE(failedView.isNull()) << "the failed web view is not reused";
    // The page has its context; the later load-stop push makes no second readiness.
    ASSERT_TRUE(testsupport::waitUntil([&] { return requestData("setClassroomFinishConfirmDialogEnabled").size() >= 2; },
                                       20000));
    EXPECT_EQ(readies, 1);
    EXPECT_FALSE(showsText(QStringLiteral("Unable to open the page")));
}

TEST_F(TrainingFaultsTest, AFailureWhileOfflineIsNotReportedAndTheViewReloadsByItselfOnceOnline) {
    connectivity->inject({});
    stopBackEnd();
    show(params("/"));
    app::WebViewSentinel* sentinel = training->sentinel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentinel->failed(); }, 20000));
    EXPECT_EQ(sentinel->failureKind(), QStringLiteral("offline"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return showsText(QStringLiteral("No network connection")); }));
    screenshots("offline", QStringLiteral("No network connection"), QStringLiteral("当前无网络"));
    EXPECT_FALSE(sentinel->state().lastReportedFailure());
    EXPECT_FALSE(reportedFailure()) << "an offline failure is not the owner's to clean up";

    // The back end is there again, but the device still reports no link:
    // nothing reloads.
    reviveBackEnd();
    connectivity->inject({app::ConnectionKind::none});
    EXPECT_EQ(sentinel->state().restartGeneration(), 0);

    connectivity->inject({app::ConnectionKind::other});
    ASSERT_TRUE(testsupport::waitUntil([&] { return readies == 1; }, 20000)) << "no click needed";
    ASSERT_TRUE(testsupport::waitUntil([&] { return !sentinel->loading(); }, 20000));
    EXPECT_FALSE(sentinel->failed());
    EXPECT_EQ(sentinel->webViewKey(), 1);
    EXPECT_EQ(sentinel->state().restartGeneration(), 1);
    EXPECT_EQ(created, 2);
    EXPECT_TRUE(log.has("The network is restored; restarting the web view load from scratch."));
    EXPECT_FALSE(reportedFailure());
    // Nobody cleaned up after the unreported failure: the first web view's
    // SDK object is given up as that web view goes.
    EXPECT_EQ(disposedSdks, 1);
}

TEST_F(TrainingFaultsTest, AKilledRendererTakesThePageAwayAndReloadBringsAWebViewThatGetsReady) {
    show(params("/"));
    app::WebViewSentinel* sentinel = training->sentinel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return readies == 1 && !sentinel->loading(); }, 20000));
    QPointer<QQuickItem> page = webView();
    ASSERT_TRUE(page);

    // The engine's debug address that makes the page's renderer crash.
    page->setProperty("url", QUrl(QStringLiteral("chrome://crash")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentinel->failed(); }, 20000));
    EXPECT_EQ(sentinel->failureKind(), QStringLiteral("renderProcessGone"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return page.isNull() && !webView(); }, 10000))
        << "the web view goes with its renderer";
    EXPECT_EQ(sentinel->webViewKey(), -1);
    ASSERT_TRUE(testsupport::waitUntil([&] { return showsText(QStringLiteral("The page stopped working")); }));
    screenshots("renderer_gone", QStringLiteral("The page stopped working"), QStringLiteral("渲染进程崩溃"));
    bool warned = false;
    for (const auto& m : log.messagesAt(app::LogLevel::warning))
        warned = warned || m.rfind("WebView renderer exited: didCrash=true, priority=unknown, url=", 0) == 0;
    EXPECT_TRUE(warned);
    EXPECT_TRUE(testsupport::waitUntil([&] { return reportedFailure(); }, 10000));

    sentinel->retry();
    ASSERT_TRUE(testsupport::waitUntil([&] { return readies == 2 && !sentinel->loading(); }, 20000));
    EXPECT_FALSE(sentinel->failed());
    EXPECT_EQ(sentinel->webViewKey(), 1);
    EXPECT_TRUE(webView());
    EXPECT_EQ(created, 2);
    EXPECT_GE(disposedSdks, 1);
}

// The window's scheduler on virtual time: the watchdog fires when the test
// moves time on, the engine and the back end run on real time.
class TrainingVirtualTimeTest : public TrainingFaultsTest {
protected:
    TrainingVirtualTimeTest() : TrainingFaultsTest(true) {}
};

TEST_F(TrainingVirtualTimeTest, APageThatNeverInstallsItsFunctionTimesOutThirtySecondsAfterItsLoadStarted) {
    ASSERT_TRUE(virtualScheduler());
    script["install"] = "never";
    setScript(script);
    show(params("/"));
    app::WebViewSentinel* sentinel = training->sentinel();
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentinel->state().loader().loadStopped(); }, 20000))
        << "the document loads";
    EXPECT_TRUE(sentinel->loading()) << "the page is not ready";

    virtualScheduler()->advance(29s);
    EXPECT_TRUE(sentinel->loading());
    EXPECT_FALSE(sentinel->failed());
    virtualScheduler()->advance(1s);
    ASSERT_TRUE(sentinel->failed());
    EXPECT_EQ(sentinel->failureKind(), QStringLiteral("timeout"));
    EXPECT_TRUE(log.has("The web view did not finish loading within 0:00:30.000000, treating it as stuck."));
    ASSERT_TRUE(testsupport::waitUntil([&] { return showsText(QStringLiteral("The page timed out")); }));
    screenshots("timeout", QStringLiteral("The page timed out"), QStringLiteral("页面响应超时"));
    EXPECT_TRUE(reportedFailure());
    EXPECT_EQ(readies, 0);
    EXPECT_TRUE(webView()) << "the page stays under the failure screen";
}

TEST_F(TrainingFaultsTest, TheWebViewHasTheSettingsTheTrainingPageReliesOn) {
    // The web view's own context menu: a right click on a bare view's page
    // reaches the view, which takes the request itself.
    load(script);
    QQmlComponent probe(&engine);
    probe.setData("import QtQuick\n"
                  "Connections {\n"
                  "  property int seen: 0\n"
                  "  property bool allTaken: true\n"
                  "  function onContextMenuRequested(request) { seen++; allTaken = allTaken && request.accepted }\n"
                  "}\n",
                  QUrl(QStringLiteral("qrc:/context_menu_probe.qml")));
    std::unique_ptr<QObject> menus(probe.createWithInitialProperties({{"target", QVariant::fromValue<QObject*>(item)}}));
    ASSERT_TRUE(menus) << probe.errorString().toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            QTest::mouseClick(&window, Qt::RightButton, {}, QPoint(400, 250));
            return menus->property("seen").toInt() > 0;
        },
        15000))
        << "the right click reaches the page";
    EXPECT_TRUE(menus->property("allTaken").toBool()) << "the engine would show its own menu";
    menus.reset();

    // The training view's web view, as the sentinel creates it.
    show(params("/"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return created == 1 && webView(); }, 20000));
    QObject* settings = webView()->property("settings").value<QObject*>();
    ASSERT_TRUE(settings);
    const std::vector<std::pair<const char*, bool>> wanted = {
        {"javascriptEnabled", true},
        {"playbackRequiresUserGesture", false},
        {"fullScreenSupportEnabled", true},
    };
    for (const auto& [name, value] : wanted) {
        SCOPED_TRACE(name);
        const QVariant actual = settings->property(name);
        ASSERT_TRUE(actual.isValid());
        EXPECT_EQ(actual.toBool(), value);
    }
    auto* profile = qobject_cast<QQuickWebEngineProfile*>(webView()->property("profile").value<QObject*>());
    ASSERT_TRUE(profile);
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(profile->httpCacheType(), QQuickWebEngineProfile::DiskHttpCache);
    EXPECT_FALSE(profile->persistentStoragePath().isEmpty());
}

}  // namespace
