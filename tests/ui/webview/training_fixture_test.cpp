// The training web app's view on the local back end's fixture web app: the
// guarded web view, its SDK object and the app's context as the page records
// it, a page request answered by the host, and a failed load replaced by a
// new web view on Reload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QRegularExpression>

#include <memory>
#include <string>
#include <vector>

#include "core/i18n/locale_settings.h"
#include "core/i18n/translation_provider.h"
#include "core/utils/connectivity.h"
#include "feature/packages/webview/training_view.h"
#include "feature/packages/webview/url_launcher.h"
#include "feature/utils/desktop_web_view_minimize_manager.h"
#include "fixture_web_view.h"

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
        s.allowedOrigins = {"http://127.0.0.1:" + std::to_string(backend.port())};
        s.openExternal = [](const QUrl&) {};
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
    // The actions of the app's requests the page recorded, in order.
    std::vector<std::string> requestActions() {
        std::vector<std::string> out;
        for (const Json& e : events()) {
            if (e.value("kind", "") != "request" || !e["value"].is_string()) continue;
            const Json request = Json::parse(e["value"].get<std::string>(), nullptr, false);
            if (request.is_object()) out.push_back(request.value("action", ""));
        }
        return out;
    }
    std::vector<std::string> requestData(const std::string& action) {
        std::vector<std::string> out;
        for (const Json& e : events()) {
            if (e.value("kind", "") != "request" || !e["value"].is_string()) continue;
            const Json request = Json::parse(e["value"].get<std::string>(), nullptr, false);
            if (request.is_object() && request.value("action", "") == action) out.push_back(request["data"].dump());
        }
        return out;
    }

    Json script = {{"install", "onConfig"},
                   {"act",
                    {{"updateLocale", "ok"},
                     {"setAppVersion", "ok"},
                     {"setAppPlatform", "ok"},
                     {"setNativeAudioPlayerSupported", "ok"},
                     {"setClassroomFinishConfirmDialogEnabled", "ok"}}}};
    std::shared_ptr<app::SystemConnectivity> connectivity = std::make_shared<app::SystemConnectivity>();
    app::DesktopWebViewMinimizeManager minimize;
    app::LocaleSettings locale;
    NoLauncher launcher;
    std::unique_ptr<app::TrainingView> training;
    QPointer<QQuickItem> shown;
    int created = 0;
    int readies = 0;
    int disposedSdks = 0;
};

TEST_F(TrainingFixtureTest, TheReadyPageGetsTheAppsContextAndItsRequestsAreAnswered) {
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

}  // namespace
