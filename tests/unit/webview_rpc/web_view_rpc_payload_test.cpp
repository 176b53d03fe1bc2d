// The bridge's message record: its JSON form, the lenient reader, the parser
// of raw values from the page and the error type's text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feature/packages/webview/web_view_rpc.h"
#include "testsupport/captured_log.h"
#include "testsupport/virtual_window.h"

namespace {

using app::WebViewRpcException;
using app::WebViewRpcPayload;
using Json = nlohmann::ordered_json;

// A row passes only if exactly one info message appears, so each way out of the parser has to log
// once and no more. The rows also fix which check speaks first: the raw value must be text, then
// the text must decode to an object, then the action must be a non-empty string. Broken JSON such
// as {action: go is reported as a decoded value of type null, not as a parse error.
TEST(WebViewRpcPayloadTest, ParsesOnlyTextOfAnObjectWithAnAction) {
    struct Case {
        const char* name;
        Json raw;
        std::optional<std::string> action;  // nothing: no payload
        std::string log;
    };
    // The last two rows bracket the nesting limit of 256. The x value sits inside two objects, so
    // 300 brackets make about 302 levels and are refused, while 200 make about 202 and pass.
    const std::vector<Case> cases = {
        {"number", Json(42), std::nullopt, "tryParseWebViewRpcPayload: payload is not String (type=number), returning null"},
        {"object", Json{{"action", "go"}}, std::nullopt,
         "tryParseWebViewRpcPayload: payload is not String (type=object), returning null"},
        {"null", Json(nullptr), std::nullopt, "tryParseWebViewRpcPayload: payload is not String (type=null), returning null"},
        {"array text", Json("[1,2]"), std::nullopt,
         "tryParseWebViewRpcPayload: decoded payload is not Map (type=array), returning null"},
        {"string text", Json("\"go\""), std::nullopt,
         "tryParseWebViewRpcPayload: decoded payload is not Map (type=string), returning null"},
        {"not JSON", Json("{action: go"), std::nullopt,
         "tryParseWebViewRpcPayload: decoded payload is not Map (type=null), returning null"},
        {"no action", Json(R"({"data":{}})"), std::nullopt,
         "tryParseWebViewRpcPayload: missing or invalid action, returning null"},
        {"empty action", Json(R"({"action":""})"), std::nullopt,
         "tryParseWebViewRpcPayload: missing or invalid action, returning null"},
        {"number action", Json(R"({"action":7})"), std::nullopt,
         "tryParseWebViewRpcPayload: missing or invalid action, returning null"},
        {"valid", Json(R"({"action":"updateLocale","data":{"locale":"en"}})"), "updateLocale",
         "tryParseWebViewRpcPayload: successfully parsed, action=updateLocale"},
        {"too deep", Json(R"({"action":"a","data":{"x":)" + std::string(300, '[') + std::string(300, ']') + "}}"),
         std::nullopt,
         "tryParseWebViewRpcPayload: failed to parse payload (error=JSON nesting deeper than 256 levels), "
         "returning null"},
        {"deep enough", Json(R"({"action":"a","data":{"x":)" + std::string(200, '[') + std::string(200, ']') + "}}"),
         "a", "tryParseWebViewRpcPayload: successfully parsed, action=a"},
    };
    testsupport::VirtualWindow window;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new log for each row keeps the exact match below from seeing the messages of earlier
        // rows.
        testsupport::CapturedLog log(window.scheduler.clock());
        const auto payload = app::tryParseWebViewRpcPayload(c.raw, log.logger);
        ASSERT_EQ(payload.has_value(), c.action.has_value());
        // The assertion above has already made both sides agree on presence, so the expected
        // action can be dereferenced whenever there is a payload.
        if (payload) EXPECT_EQ(payload->action, *c.action);
        EXPECT_THAT(log.messagesAt(app::LogLevel::info), testing::ElementsAre(c.log));
    }
}

TEST(WebViewRpcPayloadTest, ParsedPayloadKeepsDataAndError) {
    testsupport::VirtualWindow window;
    testsupport::CapturedLog log(window.scheduler.clock());
    const auto payload =
        app::tryParseWebViewRpcPayload(Json(R"({"action":"a","data":{"k":[1,2]},"error":"bad"})"), log.logger);
    ASSERT_TRUE(payload);
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(payload->data, (Json{{"k", {1, 2}}}));
    EXPECT_EQ(payload->error, "bad");
}

// The lenient reader does not throw: a member of the wrong type becomes its empty form, which is
// an empty string, an empty object or no error. A value that is not an object at all reads as if
// each member were missing.
TEST(WebViewRpcPayloadTest, FromJsonReadsWrongTypesAsEmpty) {
    struct Case {
        const char* name;
        Json object;
        std::string action;
        Json data;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"all wrong", Json{{"action", 1}, {"data", {1, 2}}, {"error", 2}}, "", Json::object(), std::nullopt},
        {"data null", Json{{"action", "a"}, {"data", nullptr}}, "a", Json::object(), std::nullopt},
        {"all present", Json{{"action", "a"}, {"data", {{"x", 1}}}, {"error", "e"}}, "a", Json{{"x", 1}}, "e"},
        {"not an object", Json::array({1}), "", Json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = WebViewRpcPayload::fromJson(c.object);
        EXPECT_EQ(p.action, c.action);
        EXPECT_EQ(p.data, c.data);
        EXPECT_EQ(p.error, c.error);
    }
}

// The dumps are compared as text, so the order of the keys is part of what is checked. Without an
// error the key is left out and not written as null, and data that was never set appears as an
// empty object.
TEST(WebViewRpcPayloadTest, JsonFormHasErrorOnlyWhenPresentInKeyOrder) {
    WebViewRpcPayload p;
    p.action = "go";
    EXPECT_EQ(p.toJson().dump(), R"({"action":"go","data":{}})");
    // z is put before a on purpose: a sorting JSON type would swap them, the ordered one keeps the
    // order of insertion.
    p.data = Json{{"z", 1}, {"a", 2}};
    p.error = "failed";
    EXPECT_EQ(p.toJson().dump(), R"({"action":"go","data":{"z":1,"a":2},"error":"failed"})");
}

TEST(WebViewRpcExceptionTest, TextFormNamesActionAndMessage) {
    const WebViewRpcException e("call", "went wrong", Json{{"x", 1}});
    EXPECT_STREQ(e.what(), "WebViewRpcException(action: call, message: went wrong)");
    EXPECT_EQ(e.toString(), e.what());
    EXPECT_EQ(e.data(), (Json{{"x", 1}}));
    EXPECT_EQ(WebViewRpcException::lifecycle("gone").action(), "lifecycle");
}

TEST(WebViewRpcSubscriptionTest, OnlyTheFirstCancelDoesAnything) {
    int cancels = 0;
    app::WebViewRpcSubscription s([&] { ++cancels; });
    // The copy is taken before any cancel, so it can report the cancellation later only if copies
    // share their state.
    auto copy = s;
    // Pausing and resuming must not run the cancel callback, which the zero count below confirms.
    s.pause();
    s.resume();
    EXPECT_EQ(cancels, 0);
    s.cancel();
    copy.cancel();
    s.cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(copy.isCancelled());
}

// The expectation follows directly on start with no clock involved, so the observer has to report
// from within start itself, once and with true.
TEST(AlwaysVisibleObserverTest, ReportsVisibleOnceAtStart) {
    std::vector<bool> seen;
    auto observer = app::createAppVisibilityObserver();
    observer->start([&](bool v) { seen.push_back(v); });
    EXPECT_EQ(seen, std::vector<bool>{true});
}

}  // namespace
