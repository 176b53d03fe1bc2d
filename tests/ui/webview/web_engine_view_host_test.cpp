// The web-view item over a real engine: evaluations and their time-outs, the
// page's handler calls, load events, and the origin guard against a page of
// another origin (the same server reached as "localhost").
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/packages/webview/web_engine_view_host.h"
#include "testsupport/captured_log.h"
#include "testsupport/http_server.h"
#include "testsupport/outcome.h"
#include "testsupport/screenshot.h"
#include "testsupport/test_main.h"
#include "testsupport/virtual_window.h"
#include "testsupport/paths.h"

namespace {

using app::WebEngineViewHost;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr auto kCallLimit = 5000ms;
const char* const kInvalidPayload =
    R"({"action":"handler","data":{},"error":"Invalid WebViewJavascriptRpc payload."})";

// The app's page: it takes up the bridge's page function once the app has
// posted the configuration message.
const char* const kAppPage = R"(<!doctype html><html><head><title>app</title></head>
<body style="background:#3A0CA3;color:white;font:32px sans-serif"><p id="t">Velmora web view</p>
<script>
window.addEventListener("message", function (event) {
  if (typeof event.data !== "string") return;
  var message = JSON.parse(event.data);
  if (message.type === "__webview_rpc_config__" && message.transportType === "javascript")
    window.__webViewJavascriptRpcHandleFromVantle = function (text) { return text; };
});
</script></body></html>)";

const char* const kImage404Page = R"(<!doctype html><html><body>
<img src="/missing.png"><p>an image that is not there</p></body></html>)";

// Leads the view to the same server under another name.
const char* const kLeavingPage = R"(<!doctype html><html><body><script>
setTimeout(function () { location.href = "%1"; }, 0);
</script></body></html>)";

// Whether some pixel in the area is light (text on the page's dark background).
bool hasLightPixel(const QImage& image, const QRect& area) {
    for (int y = area.top(); y <= area.bottom() && y < image.height(); ++y)
        for (int x = area.left(); x <= area.right() && x < image.width(); ++x)
            if (image.pixelColor(x, y).lightness() > 200) return true;
    return false;
}

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.listen()) << server.errorString().toStdString();
        allowedOrigin = "http://127.0.0.1:" + std::to_string(server.port());
        foreignBase = QStringLiteral("http://localhost:%1").arg(server.port());
        serve("/app.html", kAppPage);
        serve("/image404.html", kImage404Page);
        serve("/leave.html", QString::fromUtf8(kLeavingPage).arg(foreignBase + "/evil.html").toUtf8());
        serve("/evil.html", evilPage());
        server.route("GET", "/report.zip", [](const testsupport::Request&) {
            testsupport::Response r = testsupport::Response::text("PK", 200, "application/zip");
            r.headers.set("Content-Disposition", "attachment; filename=\"report.zip\"");
            return r;
        });
        server.route("GET", "/missing.html", [](const testsupport::Request&) {
            return testsupport::Response::html("<html><body>not here</body></html>", 404);
        });

        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(800, 500);
        window.show();
        item = createItem();
        ASSERT_TRUE(item);
    }
    void TearDown() override { delete item.data(); }

    QQuickItem* createItem() {
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/packages/webview/AppWebView.qml")));
        auto* created = qobject_cast<QQuickItem*>(component.create());
        if (!created) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        created->setParentItem(window.contentItem());
        created->setSize(QSizeF(800, 500));
        host = WebEngineViewHost::of(created);
        if (!host) {
            ADD_FAILURE() << "the item has no host";
            return created;
        }
        WebEngineViewHost::Services services;
        services.context = &vw.ctx;
        services.logger = &log.logger;
        services.allowedOrigins = {allowedOrigin};
        services.openExternal = [this](const QUrl& url) { opened.push_back(url.toString().toStdString()); };
        host->setServices(services);
        auto& events = host->events();
        events.created = [this] { ++createdCount; };
        events.loadStart = [this](const std::string& url) { seen.push_back("start " + url); };
        events.loadStop = [this](const std::string& url) { seen.push_back("stop " + url); };
        events.httpError = [this](const app::WebViewHttpError& e) {
            seen.push_back("http " + std::to_string(e.status));
        };
        events.resourceError = [this](const app::WebViewResourceError& e) {
            seen.push_back(std::string("resource ") + (e.isMainFrame ? "main " : "sub ") +
                           app::webViewResourceErrorTypeName(e.type));
        };
        events.rendererGone = [this](const app::WebViewRendererGone& e) {
            seen.push_back(std::string("gone ") + (e.didCrash ? "crash " : "clean ") + e.priority);
        };
        events.permissionRequest = [this](const app::WebViewPermissionRequest& r) {
            permissions.push_back(r.origin + " " + std::to_string(static_cast<int>(r.permission)) +
                                  (r.originAllowed ? " allowed" : " foreign"));
            permissionRequests.push_back(r);
        };
        events.consoleMessage = [this](const app::WebViewConsoleMessage& m) { console.push_back(m.message); };
        return created;
    }

    void serve(const QString& path, const QByteArray& html) {
        server.route("GET", path, [html](const testsupport::Request&) { return testsupport::Response::html(html); });
    }
    // The web channel's client script, as a page may bring its own.
    static std::string channelClientScript() {
        QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!client.open(QIODevice::ReadOnly)) return "throw new Error('no channel client');";
        return client.readAll().toStdString();
    }
    // Calls the handler straight through the web channel with its own copy
    // of the channel client, and logs what it sees.
    static QByteArray evilPage() {
        return "<!doctype html><html><body><script>" + QByteArray::fromStdString(channelClientScript()) +
               R"(
console.log("shim:" + typeof window.velmoraHost);
new QWebChannel(qt.webChannelTransport, function (channel) {
  var host = channel.objects.velmoraHost;
  host.handlerReplied.connect(function (id, text) { console.log("reply:" + id + ":" + text); });
  host.callHandler("__webViewJavascriptRpcPostPayload", JSON.stringify(["{}"]), 7);
});
</script></body></html>)";
    }

    QUrl allowed(const QString& path) const { return server.url(path); }
    // Loads an address as the app does and waits for the load to end.
    void load(const QUrl& url) {
        seen.clear();
        item->setProperty("url", url);
        // A page load under a loaded machine (sanitizers, parallel suites) can
        // take far longer than on a quiet one: the bound is generous.
        ASSERT_TRUE(testsupport::waitUntil([&] {
            for (const auto& s : seen)
                if (s.rfind("stop ", 0) == 0) return true;
            return false;
        }, 60000)) << "no load stop for " << url.toString().toStdString();
    }
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> start(QCoro::Task<T> task) {
        async::Context::Scope scope(vw.ctx);
        return testsupport::watch(std::move(task));
    }
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> finish(QCoro::Task<T> task) {
        auto out = start(std::move(task));
        EXPECT_TRUE(testsupport::waitUntil([&] { return out->done; })) << "the call did not end";
        return out;
    }
    std::optional<Json> evaluate(const std::string& source) {
        auto out = finish(host->evaluateJavascript(source, kCallLimit));
        EXPECT_FALSE(out->error) << out->errorMessage();
        return out->value ? *out->value : std::nullopt;
    }
    std::optional<Json> callAsync(const std::string& body) {
        auto out = finish(host->callAsyncJavaScript(body, kCallLimit));
        EXPECT_FALSE(out->error) << out->errorMessage();
        return out->value ? *out->value : std::nullopt;
    }
    bool consoleHas(const std::string& line) const {
        return std::find(console.begin(), console.end(), line) != console.end();
    }

    testsupport::HttpServer server;
    std::string allowedOrigin;
    QString foreignBase;
    testsupport::VirtualWindow vw;
    testsupport::CapturedLog log{vw.scheduler.clock()};
    QQmlEngine engine;
    QQuickWindow window;
    QPointer<QQuickItem> item;
    WebEngineViewHost* host = nullptr;
    std::vector<std::string> seen;
    std::vector<std::string> console;
    std::vector<std::string> opened;
    std::vector<std::string> permissions;
    std::vector<app::WebViewPermissionRequest> permissionRequests;  // unanswered until the test answers
    int createdCount = 0;
};

TEST_F(WebViewTest, ThePageFunctionAppearsAfterTheConfigurationMessage) {
    load(allowed("/app.html"));
    EXPECT_EQ(createdCount, 1);
    const std::string probe = "typeof window.__webViewJavascriptRpcHandleFromVantle === \"function\"";
    EXPECT_EQ(evaluate(probe), Json(false));
    auto posted = finish(host->postWebMessage(R"({"type":"__webview_rpc_config__","transportType":"javascript"})"));
    EXPECT_FALSE(posted->error) << posted->errorMessage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return evaluate(probe) == Json(true); }));
    EXPECT_EQ(callAsync("return window.__webViewJavascriptRpcHandleFromVantle(\"{\\\"id\\\":1}\")"),
              Json("{\"id\":1}"));

    const QString shot = testsupport::screenshotDir() + QStringLiteral("/webview/app_page.png");
    EXPECT_TRUE(testsupport::waitUntil([&] {
        if (!testsupport::grabWindowPng(window, shot)) return false;
        const QImage image(shot);
        return image.pixelColor(400, 400) == QColor("#3A0CA3") && hasLightPixel(image, QRect(0, 0, 400, 100));
    })) << "the page and its text are not drawn";
}

// Calls made as soon as the app has asked for a page (before the engine has
// even started the load) wait for that page, not the one before; a posted
// message completes once the page's listener had it, so that what the app
// does next finds what the listener did. A page of another origin gets none
// of the waiting calls.
TEST_F(WebViewTest, CallsMadeWhileAPageIsOnItsWayReachThatPage) {
    host->load(allowed("/app.html"));
    auto title = start(host->evaluateJavascript("document.title", kCallLimit));
    auto posted = start(host->postWebMessage(R"({"type":"__webview_rpc_config__","transportType":"javascript"})"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return posted->done && title->done; }, 60000));
    EXPECT_FALSE(posted->error) << posted->errorMessage();
    ASSERT_FALSE(title->error) << title->errorMessage();
    EXPECT_EQ(title->value, std::optional<Json>(Json("app")));
    EXPECT_EQ(callAsync("return typeof window.__webViewJavascriptRpcHandleFromVantle;"), Json("function"));

    host->load(QUrl(foreignBase + QStringLiteral("/app.html")));
    auto foreign = start(host->evaluateJavascript("document.title", kCallLimit));
    ASSERT_TRUE(testsupport::waitUntil([&] { return foreign->done; }, 60000));
    EXPECT_TRUE(foreign->error) << "a page of another origin was called";
    EXPECT_NE(foreign->errorMessage().find("origin may not be called"), std::string::npos) << foreign->errorMessage();
}

TEST_F(WebViewTest, EvaluationsGiveTheirValueOrNothing) {
    load(allowed("/app.html"));
    struct Case {
        const char* what;
        bool async;
        std::string source;
        std::optional<Json> expected;
    };
    const std::vector<Case> cases = {
        {"expression", false, "6 * 7", Json(42)},
        {"last statement", false, "var a = 2; a + 1", Json(3)},
        {"undefined", false, "undefined", std::nullopt},
        {"throwing expression", false, "(function () { throw new Error('x'); })()", std::nullopt},
        {"syntax error", false, "1 +", std::nullopt},
        {"awaited promise", true, "return await Promise.resolve(41) + 1", Json(42)},
        {"null members kept", true, "return {a: null, b: [1, null], c: \"t\"}",
         Json::parse(R"({"a":null,"b":[1,null],"c":"t"})")},
        {"throwing body", true, "throw new Error('boom')", std::nullopt},
        {"rejection", true, "return await Promise.reject(new Error('no'))", std::nullopt},
        {"no return", true, "const x = 1;", std::nullopt},
        {"syntax error body", true, "return )(", std::nullopt},
        {"value JSON cannot carry", true, "return 10n", std::nullopt},
        {"1 MB value", true, "return 'x'.repeat(1 << 20)", Json(std::string(1 << 20, 'x'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.async ? callAsync(c.source) : evaluate(c.source), c.expected);
    }
}

// The allowed origin as a setting may write it: the host and the page's host
// script compare one form, so the page gets its host whatever the form; a
// text that is no origin is ignored with a warning.
TEST_F(WebViewTest, TheAllowedOriginMayBeWrittenInAnyFormOfIt) {
    host->addJavaScriptHandler("echo", [](Json arguments) -> QCoro::Task<Json> { co_return arguments; });
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string allowedOrigin;
        QUrl page;
        bool hostInPage;
    };
    const std::vector<Case> cases = {
        {"HTTP://LocalHost:" + port + "/", QUrl(foreignBase + "/app.html"), true},
        {"http://127.0.0.1:" + port + "/", allowed("/app.html"), true},
        {"http://127.0.0.1:" + port + "/app.html", allowed("/app.html"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowedOrigin);
        const std::size_t warningsBefore = log.messagesAt(app::LogLevel::warning).size();
        WebEngineViewHost::Services services;
        services.context = &vw.ctx;
        services.logger = &log.logger;
        services.allowedOrigins = {c.allowedOrigin};
        host->setServices(services);
        EXPECT_EQ(log.messagesAt(app::LogLevel::warning).size() - warningsBefore, c.hostInPage ? 0u : 1u);
        load(c.page);
        if (!c.hostInPage) {
            auto refused = finish(host->evaluateJavascript("1", kCallLimit));
            EXPECT_TRUE(refused->errorAs<app::WebViewUnavailableError>().has_value());
            continue;
        }
        EXPECT_EQ(evaluate("typeof window.velmoraHost"), Json("object"));
        EXPECT_EQ(callAsync("return await window.velmoraHost.callHandler(\"echo\", 1)"), Json::array({1}));
    }
}

// A page of the allowed origin sends a value nested 100,000 levels deep, or
// more than the bridge takes at once, through each entry of the bridge: the
// host object's handler call (as the page's own web channel client makes it),
// the settle function of the app's calls, and an evaluation's value. Each is
// refused with one warning; the app lives on and answers the next call.
TEST_F(WebViewTest, APageMessageTooDeepOrTooLargeIsRefusedAtEachEntry) {
    int handlerRuns = 0;
    host->addJavaScriptHandler("echo", [&handlerRuns](Json arguments) -> QCoro::Task<Json> {
        ++handlerRuns;
        co_return arguments;
    });
    load(allowed("/app.html"));
    const std::string deep = "'[' + '['.repeat(100000) + ']'.repeat(100000) + ']'";
    const std::string large = "'[' + JSON.stringify('x'.repeat(9 << 20)) + ']'";
    // Settles the call with this number (the host numbers its calls from 1;
    // this test's calls are its first).
    const auto settling = [](int callId, const std::string& text) {
        return "window.__velmoraHostSettle(" + std::to_string(callId) + ", " + text +
               "); await new Promise(function () {});";
    };
    // Calls the host object's handler entry with this argument list text and
    // gives the reply's text.
    const std::string channelClient = channelClientScript();
    const auto calling = [&channelClient](const std::string& text) {
        return channelClient +
               "\nconst object = await new Promise(function (resolve) {"
               " new QWebChannel(qt.webChannelTransport, function (c) { resolve(c.objects.velmoraHost); }); });"
               " const replied = new Promise(function (resolve) {"
               " object.handlerReplied.connect(function (id, reply) { if (id === 9001) resolve(reply); }); });"
               " object.callHandler('echo', " +
               text + ", 9001); return await replied;";
    };
    struct Case {
        const char* what;
        bool evaluation;  // else an asynchronous call
        std::string source;
        std::optional<Json> outcome;
        std::string warning;
    };
    const std::string handlerCall = "Refused a web-view page message (a handler call): ";
    const std::string value = "Refused a web-view page message (a script's value): ";
    const std::string tooDeep = "invalid JSON: nested deeper than 256 levels";
    const std::string tooLarge = "larger than 8388608 bytes";
    const std::vector<Case> cases = {
        {"deep value settled", false, settling(1, deep), std::nullopt, value + tooDeep},
        {"large value settled", false, settling(2, large), std::nullopt, value + tooLarge},
        {"large value evaluated", true, "'x'.repeat(9 << 20)", std::nullopt, value + tooLarge},
        {"deep handler arguments", false, calling(deep), Json("null"), handlerCall + tooDeep},
        {"large handler arguments", false, calling(large), Json("null"), handlerCall + tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t warningsBefore = log.messagesAt(app::LogLevel::warning).size();
        EXPECT_EQ(c.evaluation ? evaluate(c.source) : callAsync(c.source), c.outcome);
        const auto warnings = log.messagesAt(app::LogLevel::warning);
        ASSERT_EQ(warnings.size(), warningsBefore + 1);
        EXPECT_EQ(warnings.back(), c.warning);
    }
    EXPECT_EQ(handlerRuns, 0);
    // The page's own channel client took the page's messages: a new page.
    load(allowed("/app.html"));
    EXPECT_EQ(callAsync("return await window.velmoraHost.callHandler('echo', [[1]])"), Json::parse("[[[1]]]"));
    EXPECT_EQ(handlerRuns, 1);
    EXPECT_EQ(evaluate("6 * 7"), Json(42));
}

TEST_F(WebViewTest, AnAnswerAfterTheTimeOutIsDropped) {
    load(allowed("/app.html"));
    auto late = start(host->callAsyncJavaScript(
        "await new Promise(function (r) { setTimeout(r, 200); }); console.log('answering'); return 1;", 100ms));
    vw.scheduler.advance(100ms);
    ASSERT_TRUE(testsupport::waitUntil([&] { return late->done; }));
    EXPECT_TRUE(late->errorAs<async::TimeoutError>().has_value()) << late->errorMessage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return consoleHas("answering"); }));
    EXPECT_EQ(evaluate("2"), Json(2));  // the late answer went nowhere; the next call gets its own
}

TEST_F(WebViewTest, ThePageCallsTheAppsHandlers) {
    std::vector<Json> calls;
    host->addJavaScriptHandler("echo", [&calls](Json arguments) -> QCoro::Task<Json> {
        calls.push_back(arguments);
        co_return Json{{"got", arguments}, {"none", nullptr}};
    });
    host->addJavaScriptHandler("fails", [](Json) -> QCoro::Task<Json> {
        throw std::runtime_error("handler broke");
        co_return Json();
    });
    host->addJavaScriptHandler("silent", [](Json) -> QCoro::Task<Json> {
        throw app::WebViewNoAnswer();
        co_return Json();
    });
    load(allowed("/app.html"));
    // A handler that gives no answer leaves the page's call pending after a
    // later call was answered (an answer to it would have come first), and
    // warns of nothing.
    EXPECT_EQ(callAsync("var state = 'pending';"
                        " window.velmoraHost.callHandler(\"silent\").then(function () { state = 'answered'; });"
                        " await window.velmoraHost.callHandler(\"echo\", 0);"
                        " return state;"),
              Json("pending"));
    EXPECT_TRUE(log.messagesAt(app::LogLevel::warning).empty());
    calls.clear();
    EXPECT_EQ(callAsync("return await window.velmoraHost.callHandler(\"echo\", 1, {a: null})"),
              Json::parse(R"({"got":[1,{"a":null}],"none":null})"));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(callAsync("return await window.velmoraHost.callHandler(\"nobody\", 1)"), Json(nullptr));
    EXPECT_EQ(callAsync("return await window.velmoraHost.callHandler(\"fails\")"), Json(nullptr));
    host->removeJavaScriptHandler("echo");
    EXPECT_EQ(callAsync("return await window.velmoraHost.callHandler(\"echo\", 2)"), Json(nullptr));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(WebViewTest, LoadFailuresAreReportedByKind) {
    // A port nothing listens on.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    struct Case {
        const char* what;
        QUrl url;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"document 404", allowed("/missing.html"), {"http 404"}},
        {"image 404 only", allowed("/image404.html"), {}},
        {"refused port", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)), {"resource main connection"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.url);
        std::vector<std::string> failures;
        for (const auto& s : seen)
            if (s.rfind("start ", 0) != 0 && s.rfind("stop ", 0) != 0) failures.push_back(s);
        EXPECT_EQ(failures, c.events);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().rfind("stop ", 0), 0u) << "the failure comes before the load stop";
    }
}

TEST_F(WebViewTest, ADeadRendererNeverAnswersAndIsReported) {
    load(allowed("/app.html"));
    auto call = start(host->callAsyncJavaScript("await new Promise(function () {}); return 1;", kCallLimit));
    item->setProperty("url", QUrl(QStringLiteral("chrome://crash")));
    ASSERT_TRUE(testsupport::waitUntil([&] {
        return std::find(seen.begin(), seen.end(), "gone crash unknown") != seen.end();
    })) << "no renderer-gone event";
    // The renderer's messages all came before the engine saw its end.
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_FALSE(call->done);
    vw.scheduler.advance(kCallLimit);
    ASSERT_TRUE(testsupport::waitUntil([&] { return call->done; }));
    EXPECT_TRUE(call->errorAs<async::TimeoutError>().has_value()) << call->errorMessage();
}

TEST_F(WebViewTest, APermissionAnsweredAfterTheViewWentIsDropped) {
    load(allowed("/app.html"));
    host->permissionRequested(allowed("/"), 0);
    ASSERT_EQ(permissionRequests.size(), 1u);
    delete item.data();
    host = nullptr;
    permissionRequests.front().respond(true);  // nothing to answer, nothing breaks
}

TEST_F(WebViewTest, CallsInFlightFailWhenTheViewGoes) {
    load(allowed("/app.html"));
    auto pending = start(host->callAsyncJavaScript("await new Promise(function () {}); return 1;", kCallLimit));
    auto evaluation = start(host->evaluateJavascript("1", kCallLimit));
    ASSERT_TRUE(testsupport::waitUntil([&] { return evaluation->done; }));
    delete item.data();
    host = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return pending->done; }));
    EXPECT_TRUE(pending->errorAs<app::WebViewUnavailableError>().has_value()) << pending->errorMessage();
    vw.scheduler.advance(kCallLimit);  // the time-out of the gone call does nothing
}

TEST_F(WebViewTest, APageOfAnotherOriginGetsNoHost) {
    int handlerRuns = 0;
    host->addJavaScriptHandler("__webViewJavascriptRpcPostPayload", [&handlerRuns](Json) -> QCoro::Task<Json> {
        ++handlerRuns;
        co_return Json("ok");
    });
    load(QUrl(foreignBase + "/evil.html"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !console.empty() && console.back().rfind("reply:", 0) == 0; }));
    EXPECT_TRUE(consoleHas("shim:undefined"));
    EXPECT_TRUE(consoleHas("reply:7:" + Json(kInvalidPayload).dump()));
    EXPECT_EQ(handlerRuns, 0);
    EXPECT_EQ(log.messagesAt(app::LogLevel::warning).size(), 1u);

    auto evaluation = finish(host->evaluateJavascript("1", kCallLimit));
    EXPECT_TRUE(evaluation->errorAs<app::WebViewUnavailableError>().has_value());
    auto body = finish(host->callAsyncJavaScript("return 1", kCallLimit));
    EXPECT_TRUE(body->errorAs<app::WebViewUnavailableError>().has_value());
    auto message = finish(host->postWebMessage("{}"));
    EXPECT_TRUE(message->errorAs<app::WebViewUnavailableError>().has_value());
}

TEST_F(WebViewTest, APageCannotLeadTheViewToAnotherOrigin) {
    load(allowed("/leave.html"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{(foreignBase + "/evil.html").toStdString()});
    // A round trip through the page after the navigation was decided: the
    // page still shows the document it had.
    EXPECT_EQ(evaluate("location.pathname"), Json("/leave.html"));
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_EQ(host->url(), allowed("/leave.html").toString().toStdString());
}

TEST_F(WebViewTest, PermissionsAreAnsweredAndDownloadsCancelled) {
    load(allowed("/app.html"));
    // The page waits for the answer, which comes when the app gives it; only
    // media for the web app's origin is ever granted.
    auto location = start(host->callAsyncJavaScript(
        "return await new Promise(function (resolve) {"
        " navigator.geolocation.getCurrentPosition(function () { resolve('granted'); },"
        " function (e) { resolve('denied ' + e.code); }); })",
        kCallLimit));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !permissionRequests.empty(); }));
    EXPECT_EQ(permissions, std::vector<std::string>{allowed("/").toString().toStdString() + " " +
                                                    std::to_string(static_cast<int>(app::WebViewPermission::geolocation)) +
                                                    " allowed"});
    // A round trip through the page: its result comes back on the channel
    // the pending call's result would have taken.
    EXPECT_EQ(evaluate("1"), Json(1));
    ASSERT_TRUE(testsupport::drainEvents());
    EXPECT_FALSE(location->done) << "the page was answered before the app";
    permissionRequests.front().respond(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return location->done; }));
    ASSERT_TRUE(location->value) << location->errorMessage();
    EXPECT_EQ(*location->value, Json("denied 1"));

    // Capture requests (the engine asks only when devices exist; none here).
    QSignalSpy decided(host, &WebEngineViewHost::permissionDecided);
    struct Case {
        QUrl origin;
        int feature;  // the engine's numbering
        bool granted;
    };
    const std::vector<Case> cases = {
        {allowed("/"), 0, true},   // microphone
        {allowed("/"), 1, true},   // camera
        {allowed("/"), 2, true},   // both
        {allowed("/"), 3, false},  // location
        {allowed("/"), 4, false},  // screen
        {allowed("/"), 6, false},  // notifications
        {QUrl(foreignBase + "/"), 0, false},
        {QUrl(foreignBase + "/"), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.toString().toStdString() + " " + std::to_string(c.feature));
        permissionRequests.clear();
        decided.clear();
        host->permissionRequested(c.origin, c.feature);
        ASSERT_EQ(permissionRequests.size(), 1u);
        EXPECT_EQ(decided.count(), 0);
        // The handler grants; the answer is given once.
        permissionRequests.front().respond(true);
        permissionRequests.front().respond(false);
        ASSERT_EQ(decided.count(), 1);
        EXPECT_EQ(decided.front().at(0).toUrl(), c.origin);
        EXPECT_EQ(decided.front().at(1).toInt(), c.feature);
        EXPECT_EQ(decided.front().at(2).toBool(), c.granted);
    }
    // No handler: denied at once.
    decided.clear();
    auto handler = std::move(host->events().permissionRequest);
    host->events().permissionRequest = nullptr;
    host->permissionRequested(allowed("/"), 0);
    ASSERT_EQ(decided.count(), 1);
    EXPECT_FALSE(decided.front().at(2).toBool());
    host->events().permissionRequest = std::move(handler);

    const std::string startDownload =
        "var a = document.createElement('a'); a.href = '/report.zip'; document.body.appendChild(a); a.click(); return 1;";
    // No handler yet: refused and logged.
    EXPECT_EQ(callAsync(startDownload), Json(1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !log.messagesAt(app::LogLevel::warning).empty(); }));
    EXPECT_EQ(log.messagesAt(app::LogLevel::warning).front(),
              "Refused a web-view download: " + allowed("/report.zip").toString().toStdString());

    std::vector<app::WebViewDownloadRequest> downloads;
    host->events().downloadRequest = [&downloads](const app::WebViewDownloadRequest& d) { downloads.push_back(d); };
    EXPECT_EQ(callAsync(startDownload), Json(1));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !downloads.empty(); }));
    EXPECT_EQ(downloads.front().url, allowed("/report.zip").toString().toStdString());
    EXPECT_EQ(downloads.front().suggestedFileName, "report.zip");
    EXPECT_EQ(host->url(), allowed("/app.html").toString().toStdString());
}

}  // namespace
