// The page's camera and microphone request on the fixture web app, answered
// through the permission handler: the page gets the stream when the host
// grants both, and NotAllowedError when it refuses the camera.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/packages/webview/web_engine_view_host.h"
#include "feature/packages/webview/web_view_permission_request_handler.h"
#include "testsupport/backend_process.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"

namespace {

using app::ClassroomMediaPermission;
using app::PermissionStatus;
using Json = nlohmann::ordered_json;
using testing::ElementsAre;

// The engine's stand-in camera and microphone: without capture devices the
// engine fails the page's request before it asks the app. Set before the
// engine starts (with the application).
const bool kFakeCaptureDevices = testsupport::addProcessSetup([]() -> std::shared_ptr<void> {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty()) flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--use-fake-device-for-media-stream");
    return nullptr;
});

class PermissionFixtureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(backend.start(), "");
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(800, 500);
        window.show();
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/packages/webview/AppWebView.qml")));
        item = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(item) << component.errorString().toStdString();
        item->setParentItem(window.contentItem());
        item->setSize(QSizeF(800, 500));
        host = app::WebEngineViewHost::of(item);
        ASSERT_TRUE(host);
        app::WebEngineViewHost::Services services;
        services.context = &ctx;
        services.logger = &log.logger;
        services.allowedOrigins = {"http://127.0.0.1:" + std::to_string(backend.port())};
        services.openExternal = [](const QUrl&) {};
        host->setServices(services);
        host->events().loadStop = [this](const std::string&) { ++loadStops; };
        app::handleWebViewPermissions(host->events(), ctx, log.logger,
                                      app::WebViewPermissionRequestHandler([this](ClassroomMediaPermission p) {
                                          return resolve(p);
                                      }));
    }
    void TearDown() override { delete item.data(); }

    QCoro::Task<PermissionStatus> resolve(ClassroomMediaPermission permission) {
        asked.push_back(permission);
        const auto it = statuses.find(permission);
        co_return it == statuses.end() ? PermissionStatus::granted : it->second;
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(backend.port()).arg(path);
    }
    QByteArray send(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        QNetworkRequest request(QUrl(url(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, body));
        testsupport::waitUntil([&] { return reply->isFinished(); });
        return reply->readAll();
    }
    void setScript(const Json& script) { send("PUT", "/__fixture/script", QByteArray::fromStdString(script.dump())); }
    void open() {
        const int before = loadStops;
        item->setProperty("url", QUrl(url("/")));
        ASSERT_TRUE(testsupport::waitUntil([&] { return loadStops > before; }, 20000));
    }
    // The page's last media outcome other than "asking", once there is one.
    std::optional<Json> mediaOutcome() {
        std::optional<Json> out;
        testsupport::waitUntil(
            [&] {
                const Json events = Json::parse(send("GET", "/__fixture/events").toStdString(), nullptr, false);
                if (!events.is_array()) return false;
                for (const Json& e : events)
                    if (e.value("kind", "") == "media" && e.value("outcome", "") != "asking") out = e;
                return out.has_value();
            },
            20000);
        return out;
    }

    testsupport::BackendProcess backend;
    QNetworkAccessManager network;
    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    async::MicrotaskQueue microtasks;
    async::Context ctx{*scheduler, microtasks};
    testsupport::CapturedLog log{scheduler->clock()};
    QQmlEngine engine;
    QQuickWindow window;
    QPointer<QQuickItem> item;
    app::WebEngineViewHost* host = nullptr;
    int loadStops = 0;
    std::map<ClassroomMediaPermission, PermissionStatus> statuses;
    std::vector<ClassroomMediaPermission> asked;
};

TEST_F(PermissionFixtureTest, BothGrantedGivesThePageItsStream) {
    setScript({{"media", true}});
    open();
    const auto outcome = mediaOutcome();
    ASSERT_TRUE(outcome) << "the page recorded no outcome";
    EXPECT_EQ(outcome->value("outcome", ""), "granted") << outcome->dump();
    EXPECT_THAT(asked, ElementsAre(ClassroomMediaPermission::camera, ClassroomMediaPermission::microphone));
}

TEST_F(PermissionFixtureTest, ARefusedCameraGivesThePageNotAllowed) {
    statuses[ClassroomMediaPermission::camera] = PermissionStatus::denied;
    setScript({{"media", true}});
    open();
    const auto outcome = mediaOutcome();
    ASSERT_TRUE(outcome) << "the page recorded no outcome";
    EXPECT_EQ(outcome->value("outcome", ""), "failed") << outcome->dump();
    EXPECT_EQ(outcome->value("name", ""), "NotAllowedError") << outcome->dump();
    EXPECT_THAT(asked, ElementsAre(ClassroomMediaPermission::camera));
}

}  // namespace
