#pragma once
// A test on the local back end's fixture web app in real web views
// (AppWebView.qml and its host): the back end, the window, the views, the
// fixture's script and its record of what the page did. The window's
// scheduler runs on real time, or on virtual time when the fixture asks for
// it (the engine and the back end stay on real time).
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "feature/packages/webview/web_engine_view_host.h"
#include "testsupport/backend_process.h"
#include "testsupport/captured_log.h"
#include "testsupport/fixture_client.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"

namespace testsupport {

// The engine's stand-in camera and microphone in every program on the
// fixture: without capture devices the engine fails the page's request
// before it asks the app. Set before the engine starts (with the application).
inline const bool kFakeCaptureDevices = addProcessSetup([]() -> std::shared_ptr<void> {
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.isEmpty()) flags += ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + "--use-fake-device-for-media-stream");
    return nullptr;
});

// The fixture page's content security policy: none, or strict (no inline
// script, no eval, no Function), under which the bridge works all the same.
enum class PagePolicy { open, strict };

inline void PrintTo(PagePolicy policy, std::ostream* out) {
    *out << (policy == PagePolicy::strict ? "strict policy" : "open");
}
inline auto pagePolicies() { return ::testing::Values(PagePolicy::open, PagePolicy::strict); }
// The parametrised cases' names: ".../Open", ".../StrictPolicy".
inline std::string pagePolicyName(const ::testing::TestParamInfo<PagePolicy>& info) {
    return info.param == PagePolicy::strict ? "StrictPolicy" : "Open";
}

class FixtureWebViewTest : public ::testing::Test {
protected:
    using Json = nlohmann::ordered_json;

    struct View {
        QPointer<QQuickItem> item;
        app::WebEngineViewHost* host = nullptr;
        std::shared_ptr<int> loadStops = std::make_shared<int>(0);
    };

    FixtureWebViewTest() = default;
    // virtualTime: the window's timers fire only when the test advances the
    // scheduler (virtualScheduler()).
    explicit FixtureWebViewTest(bool virtualTime)
        : scheduler(virtualTime ? std::make_unique<async::VirtualScheduler>() : async::makeRealScheduler()) {
        if (auto* manual = virtualScheduler()) manual->attachMicrotasks(&microtasks);
    }
    // The window's scheduler when the fixture runs on virtual time, else null.
    async::VirtualScheduler* virtualScheduler() const { return dynamic_cast<async::VirtualScheduler*>(scheduler.get()); }

    void SetUp() override {
        ASSERT_EQ(backend.start(backendPort), "");
        if (policy == PagePolicy::strict) fixture.setStrictPolicy(true);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(800, 500);
        window.show();
        view = addView();
        ASSERT_TRUE(view.host);
        item = view.item;
        host = view.host;
    }
    void TearDown() override {
        for (auto& v : views) delete v.item.data();
        views.clear();
    }

    // A further web view in the window, with the window's services.
    View addView() {
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/packages/webview/AppWebView.qml")));
        View v;
        v.item = qobject_cast<QQuickItem*>(component.create());
        EXPECT_TRUE(v.item) << component.errorString().toStdString();
        if (!v.item) return v;
        v.item->setParentItem(window.contentItem());
        v.item->setSize(QSizeF(800, 500));
        v.host = app::WebEngineViewHost::of(v.item);
        app::WebEngineViewHost::Services services;
        services.context = &ctx;
        services.logger = &log.logger;
        services.allowedOrigins = {webAppOrigin()};
        services.openExternal = [](const QUrl&) {};
        v.host->setServices(services);
        std::weak_ptr<int> stops = v.loadStops;
        v.host->events().loadStop = [stops](const std::string&) {
            if (auto s = stops.lock()) ++*s;
        };
        views.push_back(v);
        return v;
    }

    // The web app's origin as the app is told it.
    std::string webAppOrigin() const { return originSetting.empty() ? fixture.origin() : originSetting; }
    QString url(const QString& path) const { return fixture.url(path); }
    QByteArray send(const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        return fixture.send(method, path, body);
    }
    void setScript(const Json& script) { fixture.setScript(script); }
    std::vector<Json> events() { return fixture.events(); }
    void clearEvents() { fixture.clearEvents(); }

    // Loads the fixture page (or another address of the back end) in a view
    // with this script and waits for the load to end.
    void load(const View& v, const Json& script, const QString& path = QStringLiteral("/")) {
        setScript(script);
        const int before = *v.loadStops;
        v.item->setProperty("url", QUrl(url(path)));
        ASSERT_TRUE(testsupport::waitUntil([&] { return *v.loadStops > before; }, 20000));
    }
    void load(const Json& script) { load(view, script); }

    // The recorded events of one kind, once there are at least count of them.
    std::vector<Json> eventsOf(const std::string& kind, std::size_t count, int maxMs = 15000) {
        std::vector<Json> out;
        testsupport::waitUntil(
            [&] {
                out.clear();
                for (const Json& e : events())
                    if (e.value("kind", "") == kind) out.push_back(e);
                return out.size() >= count;
            },
            maxMs);
        return out;
    }
    // The page's last media outcome other than "asking", once there is one.
    std::optional<Json> mediaOutcome() {
        std::optional<Json> out;
        testsupport::waitUntil(
            [&] {
                for (const Json& e : events())
                    if (e.value("kind", "") == "media" && e.value("outcome", "") != "asking") out = e;
                return out.has_value();
            },
            20000);
        return out;
    }
    // The page's replies to its own requests, by the index of its "do" item.
    std::map<int, std::string> pageReplies(std::size_t count) {
        std::map<int, std::string> out;
        for (const Json& e : eventsOf("reply", count))
            if (e.contains("index"))
                out[e["index"].get<int>()] = e["value"].is_string() ? e["value"].get<std::string>() : e["value"].dump();
        return out;
    }

    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> start(QCoro::Task<T> task) {
        async::Context::Scope scope(ctx);
        return testsupport::watch(std::move(task));
    }
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> finish(QCoro::Task<T> task, int maxMs = 15000) {
        auto out = start(std::move(task));
        EXPECT_TRUE(testsupport::waitUntil([&] { return out->done; }, maxMs)) << "the operation did not end";
        return out;
    }

    // Set before SetUp: the back end's port (0: a free one), the web app's
    // origin as the app is told it (empty: the back end's origin with its
    // port) and the fixture page's policy.
    quint16 backendPort = 0;
    std::string originSetting;
    PagePolicy policy = PagePolicy::open;

    testsupport::BackendProcess backend;
    testsupport::FixtureClient fixture{[this] { return backend.port(); }};
    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    async::MicrotaskQueue microtasks;
    async::Context ctx{*scheduler, microtasks};
    testsupport::CapturedLog log{scheduler->clock()};
    QQmlEngine engine;
    QQuickWindow window;
    std::vector<View> views;
    View view;
    QPointer<QQuickItem> item;
    app::WebEngineViewHost* host = nullptr;
};

// FixtureWebViewTest cases run under each page policy (TEST_P, instantiated
// with pagePolicies() and pagePolicyName).
template <typename Base = FixtureWebViewTest>
class UnderEachPagePolicy : public Base, public ::testing::WithParamInterface<PagePolicy> {
protected:
    UnderEachPagePolicy() { this->policy = this->GetParam(); }
};

}  // namespace testsupport
