// The JavaScript transport over a controller that records the scripts and
// answers them from a script: the handshake, calls and their replies, the
// page's requests and their reply texts, readiness and dispose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QJSEngine>
#include <QJSValue>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/fake_web_view_controller.h"
#include "feature/packages/webview/web_view_rpc.h"
#include "feature/packages/webview/web_view_rpc_transport_javascript.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::WebViewRpcException;
using app::WebViewRpcPayload;
using app::WebViewRpcTransportJavascript;
using Answer = testsupport::FakeWebViewController::Answer;
using Hang = testsupport::FakeWebViewController::Hang;
using Json = nlohmann::ordered_json;

// The name under which the transport registers its script handler with the controller. The tests
// look the handler up by it to play the page's side of a request.
constexpr const char* kHandler = "__webViewJavascriptRpcPostPayload";

// The optional is spelled out so that the answer holds a present value. This matters for JSON
// null, which would be a value and not the absence of one.
Answer value(Json v) { return std::optional<Json>(std::move(v)); }
// The page replied, but with nothing. This differs from Hang, where no reply comes and only a
// timeout can end the wait.
Answer noValue() { return std::optional<Json>(); }

// Plays both directions: queued answers stand for what the page returns to a script, and the
// registered handler is called directly to stand for a request from the page.
class TransportTest : public testing::Test {
protected:
    template <typename T>
    std::shared_ptr<testsupport::Outcome<T>> watch(QCoro::Task<T> task) {
        return testsupport::watch(std::move(task));
    }
    std::shared_ptr<testsupport::Outcome<void>> initialize(std::chrono::milliseconds timeout = 500ms) {
        async::Context::Scope scope(window.ctx);
        return watch(transport->initialize(timeout));
    }
    // Initialises against a page whose entry is there.
    void bringUp() {
        // The handshake takes one answer. A test that queues its own must do so after this helper,
        // or the handshake would take the first of them.
        controller.answers.push_back(value(true));
        auto init = initialize();
        ASSERT_TRUE(init->done);
        ASSERT_FALSE(init->error) << init->errorMessage();
    }
    std::shared_ptr<testsupport::Outcome<Json>> call(std::string action, Json data = Json::object(),
                                                     int timeoutMs = 5000) {
        async::Context::Scope scope(window.ctx);
        return watch(transport->call(std::move(action), std::move(data), app::WebViewRpcOptions{timeoutMs}));
    }
    // The page calls the script handler with these arguments; the reply text.
    std::string fromPage(Json arguments) {
        // Takes a copy of the handler, and throws if the transport has not registered it yet, so
        // the transport must have been initialised.
        auto handler = controller.handlers.at(kHandler);
        async::Context::Scope scope(window.ctx);
        auto reply = watch(handler(std::move(arguments)));
        // Lets the reply finish work that is ready without moving the clock to a later time.
        window.scheduler.runUntilIdle();
        EXPECT_TRUE(reply->done);
        // A reply that is missing, failed or not text becomes a marker, so the comparison fails
        // with a readable value and does not dereference an empty one.
        if (!reply->done || reply->error || !reply->value->is_string()) return "<no text>";
        return reply->value->get<std::string>();
    }

    testsupport::VirtualWindow window;
    testsupport::CapturedLog log{window.scheduler.clock()};
    testsupport::FakeWebViewController controller;
    // Declared last and so destroyed first, because it is built on the controller, the scheduler
    // and the logger above.
    std::unique_ptr<WebViewRpcTransportJavascript> transport =
        std::make_unique<WebViewRpcTransportJavascript>(controller, window.scheduler, log.logger);
};

// The check is strict: the text "true" and the number 1 are refused like false, and so is a reply
// without a value. Each refusal gives the same error under the action initialize.
TEST_F(TransportTest, HandshakePassesOnlyOnTrue) {
    struct Case {
        const char* name;
        Answer answer;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"true", value(true), true},
        {"false", value(false), false},
        {"no value", noValue(), false},
        {"text true", value("true"), false},
        {"one", value(1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A transport that is already initialised skips the handshake, so a new one is needed for
        // each row.
        transport = std::make_unique<WebViewRpcTransportJavascript>(controller, window.scheduler, log.logger);
        controller.evaluations.clear();
        controller.answers = {c.answer};
        auto init = initialize(1500ms);
        ASSERT_TRUE(init->done);
        ASSERT_EQ(controller.evaluations.size(), 1u);
        // Compared as whole text: the script asks for the type of the page's entry and does not
        // call it.
        EXPECT_EQ(controller.evaluations[0].body,
                  "return typeof window.__webViewJavascriptRpcHandleFromVantle === 'function';");
        // The timeout is also handed to the controller, so the limit reaches the script evaluation
        // itself.
        EXPECT_EQ(controller.evaluations[0].timeout, 1500ms);
        EXPECT_EQ(transport->isInitialized(), c.passes);
        if (!c.passes) {
            const auto error = init->errorAs<WebViewRpcException>();
            ASSERT_TRUE(error) << init->errorMessage();
            EXPECT_EQ(error->action(), "initialize");
            EXPECT_EQ(error->message(), "WebViewJavascriptRpc JS method is not available yet.");
        }
    }
}

TEST_F(TransportTest, UnansweredHandshakeTimesOutAtItsTimeout) {
    controller.answers = {Hang{}};
    auto init = initialize(1000ms);
    window.scheduler.advance(999ms);
    EXPECT_FALSE(init->done);
    window.scheduler.advance(1ms);
    ASSERT_TRUE(init->done);
    // A missing reply stays a time-out error and is not turned into the "not available yet" error
    // that a negative reply gives.
    EXPECT_TRUE(init->errorAs<async::TimeoutError>());
    EXPECT_FALSE(transport->isInitialized());
}

TEST_F(TransportTest, HandlerIsBoundOnceAcrossAttemptsAndInitializeRunsOnce) {
    // The first attempt is refused and the second passes on the same transport, which is how the
    // bridge retries.
    controller.answers = {value(false), value(true)};
    auto first = initialize();
    auto second = initialize();
    ASSERT_TRUE(first->done && second->done);
    EXPECT_TRUE(first->error);
    EXPECT_FALSE(second->error);
    // The script handler is bound even though the first attempt fails, and the second attempt must
    // find it there and not add it again.
    EXPECT_EQ(controller.handlerAdds, 1);
    EXPECT_TRUE(log.has("_bindJavaScriptHandler: binding handlerName=__webViewJavascriptRpcPostPayload"));
    EXPECT_TRUE(log.has("_bindJavaScriptHandler: already bound, skipping"));
    EXPECT_TRUE(log.has("WebViewRpcTransportJavascript.initialize: completed"));

    auto third = initialize();
    EXPECT_TRUE(third->done && !third->error);
    EXPECT_TRUE(log.has("WebViewRpcTransportJavascript.initialize: already initialized, skipping"));
    // The third call returns without asking the page, so there are only the two scripts of the
    // first two calls.
    EXPECT_EQ(controller.evaluations.size(), 2u);
}

TEST_F(TransportTest, OperationsCheckReadinessFirst) {
    // The assertions sit in a lambda returning nothing, so a failed one leaves only the lambda and
    // the test goes on. The keyword template is needed further down because the type of the
    // outcome depends on the generic parameter.
    auto expectFailure = [](const auto& outcome, const std::string& action, const std::string& message) {
        ASSERT_TRUE(outcome->done);
        const auto error = outcome->template errorAs<WebViewRpcException>();
        ASSERT_TRUE(error) << outcome->errorMessage();
        EXPECT_EQ(error->action(), action);
        EXPECT_EQ(error->message(), message);
    };
    // Registration fails by throwing and not through a task, so the exception is caught and
    // returned for the checks below.
    auto onCall = [this]() -> std::optional<WebViewRpcException> {
        try {
            transport->onCall([](WebViewRpcPayload) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; });
        } catch (const WebViewRpcException& e) {
            return e;
        }
        return std::nullopt;
    };
    const std::string notInitialized = "WebViewJavascriptRpc is not initialized.";
    // Before the handshake each operation reports its own name as the action: the called action
    // here, probe and listen below.
    expectFailure(call("getUser"), "getUser", notInitialized);
    {
        async::Context::Scope scope(window.ctx);
        expectFailure(watch(transport->probe(1000ms)), "probe", notInitialized);
    }
    ASSERT_TRUE(onCall());
    EXPECT_EQ(onCall()->action(), "listen");
    EXPECT_EQ(onCall()->message(), notInitialized);
    // The refusals happen before a script is built or run, so the page has not been asked
    // anything.
    EXPECT_TRUE(controller.evaluations.empty());

    bringUp();
    {
        async::Context::Scope scope(window.ctx);
        watch(transport->dispose());
    }
    const std::string notActive = "WebViewJavascriptRpc is not active.";
    // After dispose the transport is no longer initialised either, yet the message is "not active"
    // and the action is lifecycle. The check for disposal therefore has to come before the one for
    // initialisation.
    expectFailure(call("getUser"), "lifecycle", notActive);
    expectFailure(initialize(), "lifecycle", notActive);
    {
        async::Context::Scope scope(window.ctx);
        expectFailure(watch(transport->probe(1000ms)), "lifecycle", notActive);
    }
    ASSERT_TRUE(onCall());
    EXPECT_EQ(onCall()->action(), "lifecycle");
}

TEST_F(TransportTest, ProbeRunsTheHandshakeWithItsTimeout) {
    bringUp();
    // One answer for each probe. The second fails although the transport is initialised, so a
    // probe asks the page each time and does not rely on the stored state.
    controller.answers = {value(true), value(false)};
    async::Context::Scope scope(window.ctx);
    auto ok = watch(transport->probe(1000ms));
    auto gone = watch(transport->probe(1000ms));
    EXPECT_TRUE(ok->done && !ok->error);
    ASSERT_TRUE(gone->errorAs<WebViewRpcException>());
    EXPECT_EQ(gone->errorAs<WebViewRpcException>()->message(), "WebViewJavascriptRpc JS method is not available yet.");
    EXPECT_EQ(controller.evaluations.back().timeout, 1000ms);
}

TEST_F(TransportTest, CallReadsEveryReplyShape) {
    struct Case {
        const char* name;
        Answer answer;
        std::optional<Json> data;  // nothing: fails
        std::string action = "";
        std::string message = "";
        Json errorData = Json::object();
    };
    const std::string invalid = "Invalid WebViewJavascriptRpc response payload.";
    // The reply may be text or an object already decoded, and needs a non-empty action that does
    // not have to match the request: the row "other action" passes. An error in the reply
    // outweighs its data, which then travels in the exception. Other shapes all end in the same
    // message about an invalid payload, under the action of the call.
    const std::vector<Case> cases = {
        {"text", value(R"({"action":"getUser","data":{"id":7}})"), Json{{"id", 7}}},
        {"object", value(Json{{"action", "getUser"}, {"data", {{"id", 8}}}}), Json{{"id", 8}}},
        {"other action", value(R"({"action":"else","data":{}})"), Json::object()},
        {"no action", value(R"({"data":{"id":7}})"), std::nullopt, "getUser", invalid},
        {"empty action", value(R"({"action":"","data":{}})"), std::nullopt, "getUser", invalid},
        {"not JSON", value("plain"), std::nullopt, "getUser", invalid},
        {"number", value(5), std::nullopt, "getUser", invalid},
        {"no value", noValue(), std::nullopt, "getUser", invalid},
        {"error reply", value(R"({"action":"getUser","data":{"x":1},"error":"boom"})"), std::nullopt, "getUser",
         "boom", Json{{"x", 1}}},
        {"missing function", value(R"({"action":"getUser","data":{},"error":"WebViewJavascriptRpc JS method is not available."})"),
         std::nullopt, "getUser", "WebViewJavascriptRpc JS method is not available."},
    };
    bringUp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller.answers = {c.answer};
        auto out = call("getUser", Json{{"q", 1}}, 3000);
        ASSERT_TRUE(out->done);
        // The timeout of the call is passed on to the evaluation, not just kept by the transport.
        EXPECT_EQ(controller.evaluations.back().timeout, 3000ms);
        if (c.data) {
            ASSERT_FALSE(out->error) << out->errorMessage();
            EXPECT_EQ(*out->value, *c.data);
            continue;
        }
        const auto error = out->errorAs<WebViewRpcException>();
        ASSERT_TRUE(error) << out->errorMessage();
        EXPECT_EQ(error->action(), c.action);
        EXPECT_EQ(error->message(), c.message);
        EXPECT_EQ(error->data(), c.errorData);
    }
}

TEST_F(TransportTest, UnansweredCallTimesOutAtItsTimeout) {
    bringUp();
    controller.answers = {Hang{}};
    auto out = call("slow", Json::object(), 5000);
    // Checks both sides of the limit: still open at 4999 ms, failed at 5000 ms. The failure is a
    // time-out error, as with the handshake.
    window.scheduler.advance(4999ms);
    EXPECT_FALSE(out->done);
    window.scheduler.advance(1ms);
    ASSERT_TRUE(out->done);
    EXPECT_TRUE(out->errorAs<async::TimeoutError>());
}

// The script engine at hand cannot run asynchronous functions: the call
// script made synchronous (with a page function that answers at once) keeps
// everything else it does.
std::string synchronous(std::string body) {
    // Only the first occurrence of each text is replaced. A text that is not found is reported as
    // a failure, since a reworded script would otherwise run half converted and fail in a less
    // obvious way.
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"return await (async () =>", "return (() =>"},
                                   std::pair<std::string, std::string>{"await handle(", "handle("}}) {
        const auto at = body.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) body.replace(at, from.size(), to);
    }
    return body;
}

TEST(TransportScriptTest, CallScriptCarriesTheRequestTextExactly) {
    WebViewRpcPayload request;
    request.action = "say";
    // Brings together characters that tend to break text embedded in a script: both kinds of
    // quotes, a closing script tag, a backslash, the two Unicode line separators, a character
    // outside the basic plane, control characters and template syntax.
    request.data = Json{{"text", "it's \"quoted\" </script> \\ \u2028 line\u2029 \xF0\x9F\x98\x80 \n\t${x}`"}};
    const std::string body = WebViewRpcTransportJavascript::buildJavaScriptFunctionBody(request);

    const std::string marker = "const requestJson = ";
    const auto from = body.find(marker);
    ASSERT_NE(from, std::string::npos);
    // The literal is JSON text, in which a newline is escaped, so the first semicolon followed by
    // a real newline ends the statement and not the content.
    const auto to = body.find(";\n", from);
    const std::string literal = body.substr(from + marker.size(), to - from - marker.size());
    // The unsigned type is needed: where char is signed, bytes from 0x80 up would be negative and
    // pass the comparison unnoticed.
    for (unsigned char ch : literal) EXPECT_LT(ch, 0x80) << "non-ASCII in the literal";

    QJSEngine engine;
    // The bare engine has no window object, which the script expects from a browser page.
    engine.globalObject().setProperty("window", engine.newObject());
    engine.evaluate("window.__webViewJavascriptRpcHandleFromVantle = function (text) { return text; };");
    // The body contains a return at its top level, so it has to be wrapped in a function before
    // the engine can evaluate it.
    const QJSValue echoed = engine.evaluate(QString::fromStdString("(function(){" + synchronous(body) + "})()"));
    ASSERT_TRUE(echoed.isString()) << echoed.toString().toStdString();
    // The page function returns the text it was given, so equality here means that the request
    // survived the literal's escaping and the engine's parsing unchanged.
    EXPECT_EQ(echoed.toString().toStdString(), request.toJson().dump());
}

TEST(TransportScriptTest, CallScriptTurnsEveryPageOutcomeIntoReplyText) {
    struct Case {
        const char* name;
        const char* pageFunction;  // nullptr: the page has none
        const char* reply;
    };
    // Failures on the page become reply text and not a script error: an Error gives its message,
    // another thrown value its text form, so 42 becomes "42". A result that is an object is turned
    // into JSON, while a text is passed on as it is, as "string:1" shows.
    const std::vector<Case> cases = {
        {"no function", nullptr,
         R"({"action":"go","data":{},"error":"WebViewJavascriptRpc JS method is not available."})"},
        {"not a function", "'text'",
         R"({"action":"go","data":{},"error":"WebViewJavascriptRpc JS method is not available."})"},
        {"gets the text", "function (t) { return typeof t + ':' + JSON.parse(t).data.n; }", "string:1"},
        {"object reply", "function (t) { return {action: JSON.parse(t).action, data: {ok: true}}; }",
         R"({"action":"go","data":{"ok":true}})"},
        {"throws an error", "function () { throw new Error('boom'); }", R"({"action":"go","data":{},"error":"boom"})"},
        {"throws text", "function () { throw 'plain'; }", R"({"action":"go","data":{},"error":"plain"})"},
        {"throws a number", "function () { throw 42; }", R"({"action":"go","data":{},"error":"42"})"},
    };
    WebViewRpcPayload request;
    request.action = "go";
    request.data = Json{{"n", 1}};
    const std::string body = synchronous(WebViewRpcTransportJavascript::buildJavaScriptFunctionBody(request));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each row, so that a page function set by one row cannot be found by the
        // row meant to have none.
        QJSEngine engine;
        engine.globalObject().setProperty("window", engine.newObject());
        if (c.pageFunction)
            engine.evaluate(QString("window.__webViewJavascriptRpcHandleFromVantle = ") + c.pageFunction + ";");
        const QJSValue reply = engine.evaluate(QString::fromStdString("(function(){" + body + "})()"));
        // The script has to catch what the page function throws. An error that got out would be
        // the result here in place of a reply text.
        ASSERT_FALSE(reply.isError()) << reply.toString().toStdString();
        EXPECT_EQ(reply.toString().toStdString(), c.reply);
    }
}

TEST_F(TransportTest, PageRequestsGetAReplyTextInEveryCase) {
    bringUp();
    // Makes a handler whose answer depends on its name and the action. The inner coroutine takes
    // both as parameters and so owns them, whatever happens to the closure.
    auto byName = [](std::string name) {
        return [name](WebViewRpcPayload request) -> QCoro::Task<std::optional<Json>> {
            return [](WebViewRpcPayload request, std::string name) -> QCoro::Task<std::optional<Json>> {
                if (request.action == "twice") co_return Json{{"by", name}};
                // The exception names a different action on purpose: the reply must carry that of
                // the request, with the message and data taken from the exception.
                if (name == "first" && request.action == "fail")
                    throw WebViewRpcException("ignored", "bad input", Json{{"x", 1}});
                // An exception of another type has no data to offer, so the reply contains an
                // empty object and the exception's text.
                if (name == "first" && request.action == "crash") throw std::runtime_error("oops");
                if (name == "second" && request.action == "echo") co_return request.data;
                co_return std::nullopt;
            }(std::move(request), name);
        };
    };
    auto first = transport->onCall(byName("first"));
    auto second = transport->onCall(byName("second"));

    // No usable action could be read from these requests, so the reply uses the fixed name handler
    // in its place.
    const std::string invalid = R"({"action":"handler","data":{},"error":"Invalid WebViewJavascriptRpc payload."})";
    struct Case {
        const char* name;
        Json arguments;
        std::string reply;
    };
    // Handlers are asked in the order of registration until one claims the request, so the first
    // wins when both would answer. If none does, the page still gets a reply, whose error and data
    // both name the unclaimed action.
    const std::vector<Case> cases = {
        {"number", Json::array({42}), invalid},
        {"object", Json::array({Json{{"action", "echo"}}}), invalid},
        {"empty action", Json::array({R"({"action":""})"}), invalid},
        {"no arguments", Json::array(), invalid},
        {"unclaimed", Json::array({R"({"action":"fooBar","data":{}})"}),
         R"({"action":"fooBar","data":{"action":"fooBar"},"error":"No WebViewRpcTransportJavascript handler handled action \"fooBar\"."})"},
        {"two claim it", Json::array({R"({"action":"twice"})"}), R"({"action":"twice","data":{"by":"first"}})"},
        {"second claims it", Json::array({R"({"action":"echo","data":{"a":[1]}})"}),
         R"({"action":"echo","data":{"a":[1]}})"},
        {"bridge error", Json::array({R"({"action":"fail"})"}), R"({"action":"fail","data":{"x":1},"error":"bad input"})"},
        {"other error", Json::array({R"({"action":"crash"})"}), R"({"action":"crash","data":{},"error":"oops"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fromPage(c.arguments), c.reply);
    }
    EXPECT_TRUE(log.has("_bindJavaScriptHandler: received incoming call, payloadJson type=number"));

    // The repeated cancel must not take the other handler away, which answers the same action from
    // here on.
    first.cancel();
    first.cancel();
    EXPECT_EQ(fromPage(Json::array({R"({"action":"twice"})"})), R"({"action":"twice","data":{"by":"second"}})");
}

TEST_F(TransportTest, DisposeRemovesTheHandlerOnce) {
    bringUp();
    ASSERT_EQ(controller.handlers.count(kHandler), 1u);
    {
        async::Context::Scope scope(window.ctx);
        watch(transport->dispose());
        // The second dispose has to complete quietly and leave only its "skipping" message.
        watch(transport->dispose());
    }
    EXPECT_EQ(controller.handlers.count(kHandler), 0u);
    EXPECT_TRUE(log.has("WebViewRpcTransportJavascript.dispose: JavaScript handler removed"));
    EXPECT_TRUE(log.has("WebViewRpcTransportJavascript.dispose: already disposed, skipping"));
    EXPECT_FALSE(transport->isInitialized());
}

TEST_F(TransportTest, HandlerLeftWithTheControllerAnswersAfterTheTransportIsGone) {
    bringUp();
    // This copy plays a controller that still holds the handler after the transport is gone.
    auto handler = controller.handlers.at(kHandler);
    transport.reset();
    async::Context::Scope scope(window.ctx);
    auto reply = watch(handler(Json::array({R"({"action":"x"})"})));
    ASSERT_TRUE(reply->done);
    // The handler must notice that its transport no longer exists before using it. The page then
    // gets a normal reply text with the action lifecycle, not that of its request.
    EXPECT_EQ(*reply->value, Json(R"({"action":"lifecycle","data":{},"error":"WebViewJavascriptRpc is not active."})"));
}

// The bridge over this transport: the config message goes before each
// handshake, calls become call scripts, the page's requests reach the
// bridge's handlers, and dispose unbinds the script handler.
TEST_F(TransportTest, BridgeDrivesThePageThroughIt) {
    // The bridge builds its own transport for the same controller, so the fixture's is removed
    // first to leave one user of the handler name.
    transport.reset();
    std::vector<WebViewRpcTransportJavascript*> made;
    app::WebViewRpc rpc(window.ctx, log.logger, controller,
                        [&](app::WebViewController& c) {
                            auto t = std::make_shared<WebViewRpcTransportJavascript>(c, window.scheduler, log.logger);
                            // Kept only for counting. The pointers own nothing and are not
                            // dereferenced.
                            made.push_back(t.get());
                            return t;
                        },
                        WebViewRpcTransportJavascript::kTransportType);
    auto sub = rpc.onCall([](WebViewRpcPayload request) -> QCoro::Task<std::optional<Json>> {
        return [](WebViewRpcPayload r) -> QCoro::Task<std::optional<Json>> {
            if (r.action != "getLocale") co_return std::nullopt;
            co_return Json{{"locale", "en"}};
        }(std::move(request));
    });
    // Used in order: the first handshake is refused, the second passes, and the last one answers
    // the ping.
    controller.answers = {value(false), value(true), value(R"({"action":"ping","data":{"pong":true}})")};
    async::Context::Scope scope(window.ctx);
    auto init = watch(rpc.initialize());
    // The refusal comes at once and not at its timeout, so attempt 2 follows after the 500 ms
    // pause and lies well within this second.
    window.scheduler.advance(1000ms);
    ASSERT_TRUE(init->done);
    ASSERT_FALSE(init->error) << init->errorMessage();
    EXPECT_EQ(made.size(), 1u);
    // The controller keeps one list for both kinds of step, which shows that each config message
    // goes out before the handshake of its attempt.
    EXPECT_EQ(controller.steps, (std::vector<std::string>{"message", "evaluate", "message", "evaluate"}));
    EXPECT_EQ(controller.messages.front(), R"({"type":"__webview_rpc_config__","transportType":"javascript"})");
    // The second handshake gets the second attempt's 1000 ms, so the growing timeout reaches the
    // script evaluation.
    EXPECT_EQ(controller.evaluations[1].timeout, 1000ms);

    auto ping = watch(rpc.call("ping"));
    ASSERT_TRUE(ping->done);
    EXPECT_EQ(*ping->value, (Json{{"pong", true}}));
    // The quotes appear with backslashes because the request is JSON text inside a quoted script
    // literal.
    EXPECT_NE(controller.evaluations.back().body.find(R"(\"action\":\"ping\")"), std::string::npos);

    EXPECT_EQ(fromPage(Json::array({R"({"action":"getLocale"})"})), R"({"action":"getLocale","data":{"locale":"en"}})");

    auto closed = watch(rpc.dispose());
    ASSERT_TRUE(closed->done);
    // Disposing the bridge must reach the transport and remove its script handler from the
    // controller.
    EXPECT_TRUE(controller.handlers.empty());
}

}  // namespace
