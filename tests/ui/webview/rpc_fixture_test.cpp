// The bridge end to end: WebViewRpc over the JavaScript transport, in a real
// web view on the local back end's fixture web app, on real time; every case
// runs once on the open page and once on the page under a strict content
// security policy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "feature/packages/webview/web_engine_view_host.h"
#include "feature/packages/webview/web_view_rpc.h"
#include "feature/packages/webview/web_view_rpc_transport_javascript.h"
#include "fixture_web_view.h"
#include "testsupport/backend_process.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/test_main.h"

namespace {

using app::WebViewRpc;
using app::WebViewRpcException;
using app::WebViewRpcJson;
using app::WebViewRpcPayload;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

class RpcFixtureTest : public testsupport::UnderEachPagePolicy<> {
protected:
    void TearDown() override {
        if (rpc) finish(rpc->dispose());
        rpc.reset();
        FixtureWebViewTest::TearDown();
    }

    // The fixture page with this script, and a bridge over the view.
    void open(const Json& script) {
        load(script);
        rpc = std::make_unique<WebViewRpc>(
            ctx, log.logger, *host,
            [this](app::WebViewController& controller) {
                return std::make_shared<app::WebViewRpcTransportJavascript>(controller, *scheduler, log.logger);
            },
            "javascript");
    }
    void connect() {
        auto up = finish(rpc->initialize(), 20000);
        ASSERT_FALSE(up->error) << up->errorMessage();
    }

    // How a call ended: its data, or the exception's action and message.
    std::string callOutcome(const std::string& action, const Json& data = Json::object(), int timeoutMs = 5000) {
        auto out = finish(rpc->call(action, data, app::WebViewRpcOptions{timeoutMs}), timeoutMs * 2 + 5000);
        if (!out->done) return "(not done)";
        if (!out->error) return "data " + out->value->dump();
        try {
            std::rethrow_exception(out->error);
        } catch (const WebViewRpcException& e) {
            return "error " + e.action() + ": " + e.message() + (e.data().empty() ? "" : " " + e.data().dump());
        } catch (const async::TimeoutError&) {
            return "time-out";
        } catch (const std::exception& e) {
            return std::string("other ") + e.what();
        }
    }
    int loadStopsOf() const { return *view.loadStops; }

    std::unique_ptr<WebViewRpc> rpc;
};

TEST_P(RpcFixtureTest, CallsToThePageAndTheirFailures) {
    open({{"install", "onConfig"},
          {"act",
           {{"echo", "ok"},
            {"boom", "throw:boom"},
            {"plain", "throwValue:plain"},
            {"headless", "noAction"},
            {"objectReply", "object"},
            {"refused", "errorReply:not today"},
            {"slow", "slowMs:6000"}}}});
    connect();
    // The page's own eval runs only without the strict policy.
    auto probe = finish(host->callAsyncJavaScript("try { return eval('1') === 1 ? 'runs' : '?'; } catch (e) { return e.name; }",
                                                  5000ms));
    ASSERT_TRUE(probe->value && *probe->value) << probe->errorMessage();
    EXPECT_EQ(**probe->value, Json(policy == testsupport::PagePolicy::strict ? "EvalError" : "runs"));
    struct Case {
        std::string action;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"echo", R"(data {"n":1,"text":"a \"quoted\" </script> \u2028 line"})"},
        {"boom", "error boom: boom"},
        {"plain", "error plain: plain"},
        {"headless", "error headless: Invalid WebViewJavascriptRpc response payload."},
        {"objectReply", R"(data {"n":1,"text":"a \"quoted\" </script> \u2028 line"})"},
        {"refused", "error refused: not today"},
    };
    const Json data = Json::parse(R"({"n":1,"text":"a \"quoted\" </script> \u2028 line"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::string expected = c.outcome;
        if (expected.rfind("data ", 0) == 0) expected = "data " + data.dump();
        EXPECT_EQ(callOutcome(c.action, data), expected);
    }
    // A page that takes 6 s: the call's own time-out ends it at 5 s.
    const auto before = scheduler->clock().steadyMicros();
    EXPECT_EQ(callOutcome("slow", Json::object(), 5000), "time-out");
    EXPECT_GE(scheduler->clock().steadyMicros() - before, 5'000'000);
}

// The page lives on in its renderer when the back end that served it stops.
TEST_P(RpcFixtureTest, CallsGoOnWhenTheBackEndStops) {
    open({{"install", "onConfig"}, {"act", {{"echo", "ok"}}}});
    connect();
    backend.process().kill();
    backend.process().waitForFinished();
    EXPECT_EQ(callOutcome("echo", Json{{"still", true}}), R"(data {"still":true})");
}

TEST_P(RpcFixtureTest, APageWithoutItsFunctionIsNotAvailable) {
    open({{"install", "never"}});
    // The transport alone: its handshake and its call.
    app::WebViewRpcTransportJavascript transport(*host, *scheduler, log.logger);
    auto handshake = finish(transport.initialize(1000ms));
    EXPECT_THAT(handshake->errorMessage(), HasSubstr("WebViewJavascriptRpc JS method is not available yet."));
    // Through the bridge, a call before it is up waits and then fails.
    EXPECT_EQ(callOutcome("echo", Json::object(), 1500), "error echo: WebViewRpc is not initialized.");
    finish(transport.dispose());
}

TEST_P(RpcFixtureTest, TheFunctionGoneAfterTheBridgeIsUpFailsCallsAndReconnects) {
    open({{"install", "dropAfterMs:1500"}, {"act", {{"echo", "ok"}}}});
    connect();
    ASSERT_TRUE(testsupport::waitUntil([&] {
        for (const Json& e : events())
            if (e.value("kind", "") == "removed") return true;
        return false;
    }));
    EXPECT_EQ(callOutcome("echo"), "error echo: WebViewJavascriptRpc JS method is not available.");
    // Three failed probes (2 s apart) start a reconnect; the next config
    // message brings the function back.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return log.has("WebViewRpc: reconnecting") && rpc->isActive(); }, 15000))
        << "no reconnect within the heartbeat's limit";
    EXPECT_EQ(callOutcome("echo", Json{{"k", 2}}), R"(data {"k":2})");
}

TEST_P(RpcFixtureTest, RequestsFromThePageReachTheHandlersInOrder) {
    open({{"install", "onConfig"}});
    connect();
    auto first = rpc->onCall([](WebViewRpcPayload request) -> QCoro::Task<std::optional<WebViewRpcJson>> {
        if (request.action == "greet") co_return WebViewRpcJson{{"by", "first"}};
        if (request.action == "fail") throw WebViewRpcException("fail", "not allowed", WebViewRpcJson{{"x", 1}});
        co_return std::nullopt;
    });
    auto second = rpc->onCall([](WebViewRpcPayload request) -> QCoro::Task<std::optional<WebViewRpcJson>> {
        if (request.action == "greet" || request.action == "second") co_return WebViewRpcJson{{"by", "second"}};
        co_return std::nullopt;
    });
    setScript({{"install", "onConfig"},
               {"do",
                Json::array({Json{{"action", "greet"}, {"data", Json::object()}}, 7, Json{{"raw", true}},
                             Json{{"action", ""}, {"data", Json::object()}}, Json{{"action", "fooBar"}, {"data", Json::object()}},
                             Json{{"action", "fail"}, {"data", Json::object()}},
                             Json{{"action", "second"}, {"data", Json::object()}}, "not json {"})}});
    const auto replies = pageReplies(8);
    ASSERT_EQ(replies.size(), 8u);
    const std::string invalid = R"({"action":"handler","data":{},"error":"Invalid WebViewJavascriptRpc payload."})";
    EXPECT_EQ(replies.at(0), R"({"action":"greet","data":{"by":"first"}})");
    EXPECT_EQ(replies.at(1), invalid);
    EXPECT_EQ(replies.at(2), invalid);
    EXPECT_EQ(replies.at(3), invalid);
    EXPECT_EQ(replies.at(4),
              R"({"action":"fooBar","data":{"action":"fooBar"},"error":"No WebViewRpcTransportJavascript handler handled action \"fooBar\"."})");
    EXPECT_EQ(replies.at(5), R"({"action":"fail","data":{"x":1},"error":"not allowed"})");
    EXPECT_EQ(replies.at(6), R"({"action":"second","data":{"by":"second"}})");
    EXPECT_EQ(replies.at(7), invalid);

    // After dispose nothing answers.
    finish(rpc->dispose());
    send("DELETE", "/__fixture/events");
    setScript({{"install", "onConfig"}, {"do", Json::array({Json{{"action", "greet"}, {"data", Json::object()}}})}});
    const auto after = pageReplies(1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_THAT(after.at(0), ::testing::Not(HasSubstr("first")));
}

TEST_P(RpcFixtureTest, AfterAReloadEverythingWorksAgain) {
    open({{"install", "onConfig"}, {"act", {{"echo", "ok"}}}, {"reloadOn", "reloadNow"}});
    connect();
    auto handler = rpc->onCall([](WebViewRpcPayload request) -> QCoro::Task<std::optional<WebViewRpcJson>> {
        if (request.action == "ping") co_return WebViewRpcJson{{"pong", true}};
        co_return std::nullopt;
    });
    const int loadsBefore = loadStopsOf();
    callOutcome("reloadNow", Json::object(), 2000);  // the page reloads instead of answering
    ASSERT_TRUE(testsupport::waitUntil([&] { return loadStopsOf() > loadsBefore; }, 20000));
    // The reloaded page has lost its function: the heartbeat reconnects.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return callOutcome("echo", Json{{"again", 1}}, 1000) == R"(data {"again":1})"; }, 30000));
    send("DELETE", "/__fixture/events");
    setScript({{"install", "onConfig"}, {"act", {{"echo", "ok"}}}, {"do", Json::array({Json{{"action", "ping"}, {"data", Json::object()}}})}});
    const auto replies = pageReplies(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies.at(0), R"({"action":"ping","data":{"pong":true}})");
}

// The fixture's foreign page (the same back end reached as "localhost"):
// it finds no host script and, calling through the channel itself, gets only
// the invalid-payload reply; the app's handler never runs.
TEST_P(RpcFixtureTest, AForeignPageReachesNoHandler) {
    bool handlerRan = false;
    host->addJavaScriptHandler("__webViewJavascriptRpcPostPayload", [&](Json) -> QCoro::Task<Json> {
        handlerRan = true;
        co_return Json("answered");
    });
    send("DELETE", "/__fixture/events");
    item->setProperty("url", QUrl(QStringLiteral("http://localhost:%1/evil.html").arg(backend.port())));
    Json seen;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            seen = Json::array();
            bool done = false;
            for (const Json& e : events())
                if (e.value("kind", "") == "evil") {
                    seen.push_back(e);
                    done = done || e.value("step", "") == "done";
                }
            return done;
        },
        20000));
    EXPECT_FALSE(handlerRan);
    bool sawHostAbsent = false;
    int invalidReplies = 0;
    for (const Json& e : seen) {
        if (e.value("step", "") == "velmoraHost") sawHostAbsent = e.value("outcome", "") == "absent";
        if (e.value("step", "") == "signal" && e.dump().find("Invalid WebViewJavascriptRpc payload.") != std::string::npos)
            ++invalidReplies;
        EXPECT_EQ(e.dump().find("answered"), std::string::npos) << e.dump();
    }
    EXPECT_TRUE(sawHostAbsent) << "the host script is not in a foreign page";
    EXPECT_GE(invalidReplies, 1) << seen.dump();
    // One forged call reached the app, and it says so once.
    EXPECT_EQ(log.messagesAt(app::LogLevel::warning).size(), 1u);
    // The app does not evaluate in it either.
    auto evaluation = finish(host->evaluateJavascript("1", 1000ms));
    EXPECT_TRUE(evaluation->error);
}

INSTANTIATE_TEST_SUITE_P(PagePolicies, RpcFixtureTest, testsupport::pagePolicies(), testsupport::pagePolicyName);

}  // namespace
