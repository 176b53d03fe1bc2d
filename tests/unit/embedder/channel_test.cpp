/*
 * Checks how a method call travels over a named channel to a handler and back. invokeMethod()
 * encodes the call and sends it through the BinaryMessenger; on a later turn the handler
 * registered for that name answers, and the reply is decoded into a value or an exception. A
 * handler's failure comes back as PlatformException, while no handler, or one that declines, gives
 * MissingPluginException. runTask() drives each pending call to its end, so until then a test can
 * still swap the handler or destroy the messenger.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "embedder/channel.h"
#include "testsupport/test_main.h"

using embedder::BinaryMessenger;
using embedder::MethodCall;
using embedder::MethodChannel;
using embedder::MethodHandler;
using embedder::Value;
using testsupport::runTask;

namespace {

class ChannelTest : public ::testing::Test {
protected:
    // Declared before the channel, which is constructed from it.
    BinaryMessenger messenger;
    MethodChannel channel{messenger, "test/echo"};
};

TEST_F(ChannelTest, ReplyCarriesTheHandlersResult) {
    channel.setMethodCallHandler([](MethodCall call) -> QCoro::Task<Value> {
        co_return Value::object({{"method", call.method}, {"arguments", call.arguments}});
    });
    // Nested and binary arguments show that the content survives encoding in both directions.
    const Value args = Value::object({{"n", 2}, {"blob", Value::binary({1, 2})}});
    const Value reply = runTask(channel.invokeMethod("greet", args));
    EXPECT_EQ(reply.dump(), Value::object({{"method", "greet"}, {"arguments", args}}).dump());
}

// An empty message has two meanings, told apart by the code: with "error" some message must be
// present but its wording is left open, with another code there must be none.
struct ErrorCase {
    const char* name;
    MethodHandler handler;
    std::string code;
    std::optional<std::string> message;
    Value details;
};

TEST_F(ChannelTest, HandlerFailuresBecomeErrorReplies) {
    // The rows cover three places of failure: inside the handler's coroutine, in the handler call
    // before a task exists, and in encoding a result. The last row returns the largest uint64,
    // which the codec refuses because it does not fit a signed 64-bit integer.
    const std::vector<ErrorCase> cases = {
        {"platform error with details",
         [](MethodCall) -> QCoro::Task<Value> {
             throw embedder::PlatformException("denied", "no access", Value::object({{"retry", false}}));
             // Never reached, but co_return makes the lambda a coroutine, so the exception is
             // stored in the task. Without it the throw would leave the handler call directly,
             // which is the separate case further down.
             co_return Value();
         },
         "denied", "no access", Value::object({{"retry", false}})},
        {"platform error without message",
         [](MethodCall) -> QCoro::Task<Value> {
             throw embedder::PlatformException("bare");
             co_return Value();
         },
         "bare", std::nullopt, nullptr},
        {"other exception",
         [](MethodCall) -> QCoro::Task<Value> {
             throw std::runtime_error("boom");
             co_return Value();
         },
         "error", "boom", nullptr},
        {"throws before returning a task",
         [](MethodCall) -> QCoro::Task<Value> { throw std::runtime_error("sync boom"); },
         "error", "sync boom", nullptr},
        {"result the codec cannot carry",
         [](MethodCall) -> QCoro::Task<Value> { co_return std::numeric_limits<std::uint64_t>::max(); },
         "error", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel.setMethodCallHandler(c.handler);
        try {
            runTask(channel.invokeMethod("go"));
            // Recorded without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "expected an error reply";
        } catch (const embedder::PlatformException& e) {
            EXPECT_EQ(e.code(), c.code);
            if (c.message)
                EXPECT_EQ(e.message(), c.message);
            else if (c.code == "error")
                EXPECT_TRUE(e.message().has_value());  // the codec's own explanation
            else
                EXPECT_EQ(e.message(), std::nullopt);
            EXPECT_EQ(e.details().dump(), c.details.dump());
        }
    }
}

TEST_F(ChannelTest, MissingOrNotImplementedHandlerThrowsMissingPlugin) {
    // The function in each row arranges the handler. The first does nothing, since the loop has
    // already removed the handler.
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"no handler", [] {}},
        {"handler answers not implemented",
         [this] {
             channel.setMethodCallHandler([](MethodCall) -> QCoro::Task<Value> {
                 throw embedder::NotImplemented{};
                 co_return Value();
             });
         }},
        {"handler removed",
         [this] {
             channel.setMethodCallHandler([](MethodCall) -> QCoro::Task<Value> { co_return 1; });
             channel.setMethodCallHandler(nullptr);
         }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        // Keeps the rows independent: no handler of an earlier row may answer.
        channel.setMethodCallHandler(nullptr);
        arrange();
        try {
            runTask(channel.invokeMethod("ping"));
            ADD_FAILURE() << "expected MissingPluginException";
        } catch (const embedder::MissingPluginException& e) {
            EXPECT_STREQ(e.what(), "No implementation found for method ping on channel test/echo");
        }
    }
}

TEST_F(ChannelTest, MalformedCallGetsAnErrorReply) {
    channel.setMethodCallHandler([](MethodCall) -> QCoro::Task<Value> { co_return 1; });
    // Sent through the messenger to get past the channel's own encoding. A call has to begin with
    // its method name as a string, type 07, and this one begins with a list, type 0c.
    const auto reply = runTask(messenger.send("test/echo", QByteArray::fromHex("0c05")));
    // An empty reply would mean that nobody handled the message; a malformed call must be
    // answered.
    ASSERT_TRUE(reply.has_value());
    try {
        embedder::decodeEnvelope(*reply);
        FAIL() << "expected an error envelope";
    } catch (const embedder::PlatformException& e) {
        EXPECT_EQ(e.code(), "error");
    }
}

TEST_F(ChannelTest, DeliveryHappensOnALaterTurnToTheHandlerInstalledThen) {
    std::vector<std::string> log;
    channel.setMethodCallHandler([&](MethodCall call) -> QCoro::Task<Value> {
        log.push_back("first:" + call.method);
        co_return 1;
    });
    // Sending alone must not run the handler, not even when one is installed.
    auto pending = channel.invokeMethod("a");
    EXPECT_TRUE(log.empty());

    // Replaced before the message is delivered: the new handler answers.
    channel.setMethodCallHandler([&](MethodCall call) -> QCoro::Task<Value> {
        log.push_back("second:" + call.method);
        co_return 2;
    });
    // The answer 2 shows that the handler is looked up on delivery and not when the call is made.
    EXPECT_EQ(runTask(std::move(pending)), Value(2));
    EXPECT_EQ(log, std::vector<std::string>{"second:a"});
}

TEST(BinaryMessengerTest, MessengerGoneBeforeDeliveryRepliesNothing) {
    bool called = false;
    auto messenger = std::make_unique<BinaryMessenger>();
    messenger->setHandler("c", [&](QByteArray) -> QCoro::Task<BinaryMessenger::Reply> {
        called = true;
        co_return QByteArray("x");
    });
    auto pending = messenger->send("c", "hello");
    // The pending task outlives the messenger, so the delivery must notice that it is gone instead
    // of using it.
    messenger.reset();
    EXPECT_EQ(runTask(std::move(pending)), std::nullopt);
    EXPECT_FALSE(called);
}

TEST(BinaryMessengerTest, HandlersAreKeyedByChannel) {
    BinaryMessenger messenger;
    messenger.setHandler("a", [](QByteArray m) -> QCoro::Task<BinaryMessenger::Reply> { co_return "a:" + m; });
    messenger.setHandler("b", [](QByteArray m) -> QCoro::Task<BinaryMessenger::Reply> { co_return "b:" + m; });
    EXPECT_EQ(runTask(messenger.send("a", "1")), QByteArray("a:1"));
    EXPECT_EQ(runTask(messenger.send("b", "2")), QByteArray("b:2"));
    // No handler gives an empty reply, not an error; sending to "c" does not register it either,
    // as the last check shows.
    EXPECT_EQ(runTask(messenger.send("c", "3")), std::nullopt);
    EXPECT_TRUE(messenger.hasHandler("a"));
    EXPECT_FALSE(messenger.hasHandler("c"));
}

}  // namespace
