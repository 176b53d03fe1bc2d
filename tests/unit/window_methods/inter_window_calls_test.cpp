// Calls between real windows of the multi-window facility that fail on their
// way: each counts as a call that did not arrive and the quiet sender drops
// it, while an error the target's handler answered with arrived and is
// passed on.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async.h"
#include "embedder/window.h"
#include "feature/utils/inter_window_calls.h"
#include "testsupport/outcome.h"
#include "testsupport/real_time_window.h"
#include "testsupport/test_main.h"

namespace {

using embedder::MethodCall;
using embedder::MultiWindowClient;
using embedder::Value;
using embedder::WindowEngine;

// Each window gets a real-time runtime of its own, and by default the multi-window channel. The
// tests send from `caller` to targets they create case by case, and TearDown destroys whatever
// windows remain.
class InterWindowCallsTest : public testing::Test {
protected:
    void SetUp() override {
        // Set before the first window is created, so `caller` has the channel too. A window
        // launched with "no-channel" is the one exception, used for a sender that cannot reach the
        // facility.
        registry.setPluginRegistrant([this](WindowEngine& w) {
            if (w.launchArgument() != "no-channel") registry.registerMultiWindowChannel(w);
        });
        // answering() relies on this runtime to find the context of the window it creates.
        registry.setEntry([](WindowEngine& w) { w.setRuntime(std::make_shared<testsupport::RealTimeWindow>()); });
        caller = &registry.createWindow(QStringLiteral("caller"), true);
    }
    void TearDown() override {
        for (std::int64_t id : registry.windowIds()) registry.destroyWindow(id);
        // Runs the deletions Qt still has queued, so they do not spill over into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A window answering calls from other windows with `handler`, installed
    // inside its own context.
    WindowEngine& answering(std::function<QCoro::Task<Value>(MethodCall)> handler) {
        WindowEngine& w = registry.createWindow(QStringLiteral("target"), true);
        async::Context::Scope scope(w.runtime<testsupport::RealTimeWindow>()->ctx);
        // The client is a temporary, while the handler stays installed on the window's messenger.
        // The returned window belongs to the registry.
        MultiWindowClient(w.messenger()).setMethodHandler(std::move(handler));
        return w;
    }

    embedder::WindowRegistry registry;
    WindowEngine* caller = nullptr;
};

// Runs `fail` inside a coroutine, so what it throws is carried by the task as a handler's failure.
// The co_return is what makes this a coroutine.
QCoro::Task<Value> throwing(std::function<void()> fail) {
    fail();
    co_return Value();
}

TEST_F(InterWindowCallsTest, EveryFailureOfTheFacilityIsACallThatDidNotArrive) {
    struct Case {
        const char* name;
        // Sets the failure up; gives the target window and the call's argument.
        std::function<std::int64_t()> target;
        Value argument = nullptr;
        // Runs once the call is on its way (the target's handler may be running).
        std::function<void()> meanwhile;
        // The call comes from a window without the multi-window channel.
        bool callerWithoutChannel = false;
    };
    // The handler of the window torn down mid-call is running until the window goes.
    bool handlerRunning = false;
    // Filled in when the torn-down case creates its target and read by its `meanwhile` step; -1
    // until then.
    std::int64_t tornDown = -1;
    const std::vector<Case> cases = {
        {"a window that never existed", [] { return std::int64_t{42}; }},
        {"a window destroyed before the call",
         [this] {
             // This handler would answer 1, so a call that got through would show as a missing
             // error further down.
             WindowEngine& w = answering([](MethodCall) -> QCoro::Task<Value> { co_return 1; });
             registry.destroyWindow(w.id());
             return w.id();
         }},
        {"a window without a handler",
         [this] { return registry.createWindow(QStringLiteral("bare"), true).id(); }},
        {"a handler that does not implement the method",
         [this] { return answering([](MethodCall) { return throwing([] { throw embedder::NotImplemented{}; }); }).id(); }},
        {"a window that is closing (its context ended, the window not yet gone)",
         [this] {
             WindowEngine& w = answering([](MethodCall) -> QCoro::Task<Value> { co_return 1; });
             // Only the context is closed. The registry still holds the window, which sets this
             // case apart from the destroyed one above.
             w.runtime<testsupport::RealTimeWindow>()->ctx.close();
             return w.id();
         }},
        {"the target's engine torn down while its handler runs",
         [&] {
             WindowEngine& w = answering([&handlerRunning](MethodCall) -> QCoro::Task<Value> {
                 handlerRunning = true;
                 // Nothing completes this, so the handler stays suspended and only the teardown
                 // can end the call.
                 async::Completer<Value> never;
                 co_return co_await never.future();
             });
             tornDown = w.id();
             return w.id();
         },
         nullptr,
         [&] {
             // Without this wait the window could go before the call reached it, which would only
             // repeat the case of a window destroyed beforehand.
             ASSERT_TRUE(testsupport::waitUntil([&] { return handlerRunning; }));
             WindowEngine* w = registry.find(tornDown);
             ASSERT_TRUE(testsupport::destroyAndWait(w, [&] { registry.destroyWindow(tornDown); }));
         }},
        {"a handler that throws something other than a standard exception",
         [this] { return answering([](MethodCall) { return throwing([] { throw 7; }); }).id(); }},
        {"a reply the codec cannot carry",
         [this] {
             return answering([](MethodCall) -> QCoro::Task<Value> {
                        // 18446744073709551615, twice the largest signed 64-bit number plus one.
                        // The handler itself succeeds; the failure comes when its reply is
                        // encoded.
                        co_return Value(std::numeric_limits<std::uint64_t>::max());
                    })
                 .id();
         }},
        {"an argument the codec cannot carry",
         [this] { return answering([](MethodCall) -> QCoro::Task<Value> { co_return 1; }).id(); },
         Value(std::numeric_limits<std::uint64_t>::max())},
        {"a caller without the multi-window channel",
         [this] { return answering([](MethodCall) -> QCoro::Task<Value> { co_return 1; }).id(); }, nullptr, nullptr,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a wait on it cannot be satisfied by an earlier handler.
        handlerRunning = false;
        // Called once per case, since it creates windows as well as giving the id.
        const std::int64_t target = c.target();
        WindowEngine& from =
            c.callerWithoutChannel ? registry.createWindow(QStringLiteral("no-channel"), true) : *caller;
        const MultiWindowClient client(from.messenger());

        // The same call is sent twice, plainly to see the error itself and quietly to see that it
        // is dropped. Both are on their way before `meanwhile` runs, so a teardown hits both.
        auto call = testsupport::watch(client.invokeMethod(target, "training_window.ping", c.argument));
        auto quiet = testsupport::watch(app::sendQuietly(client, target, "training_window.ping", c.argument));
        if (c.meanwhile) c.meanwhile();
        ASSERT_TRUE(testsupport::waitUntil([&] { return call->done && quiet->done; }));
        ASSERT_TRUE(call->error) << "the call was answered";
        // A missing plugin is accepted only from the caller without the channel; in the other
        // cases the facility has to report a missing peer.
        EXPECT_TRUE(call->errorAs<embedder::MissingPeerException>() ||
                    (c.callerWithoutChannel && call->errorAs<embedder::MissingPluginException>()))
            << call->errorMessage();
        EXPECT_TRUE(app::callDidNotArrive(call->error)) << call->errorMessage();
        EXPECT_FALSE(app::isCallerStateFailure(call->error)) << call->errorMessage();
        EXPECT_FALSE(quiet->error) << "the quiet sender passed on " << quiet->errorMessage();
    }

    // A failure of the caller's own making is not one of them.
    EXPECT_FALSE(app::callDidNotArrive(std::make_exception_ptr(std::runtime_error("the reply is no map"))));
    // A null exception pointer means the call succeeded, so it is no failed delivery either.
    EXPECT_FALSE(app::callDidNotArrive(nullptr));
}

TEST_F(InterWindowCallsTest, AnErrorTheTargetsHandlerAnsweredWithArrived) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        // The code expected in the error reply: "error" for a standard exception, which has no
        // code of its own, and the handler's own "busy" for a PlatformException.
        std::string code;
    };
    const std::vector<Case> cases = {
        {"a standard exception", [] { throw std::runtime_error("handler broke"); }, "error"},
        {"an error reply of its own", [] { throw embedder::PlatformException("busy", "try later"); }, "busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure is copied into the handler, which keeps its own copy while the window lives.
        const std::int64_t target = answering([fail = c.fail](MethodCall) { return throwing(fail); }).id();
        const MultiWindowClient client(caller->messenger());
        auto call = testsupport::watch(client.invokeMethod(target, "training_window.ping"));
        auto quiet = testsupport::watch(app::sendQuietly(client, target, "training_window.ping", nullptr));
        ASSERT_TRUE(testsupport::waitUntil([&] { return call->done && quiet->done; }));
        const auto error = call->errorAs<embedder::PlatformException>();
        // Stops the test when the error is of another type, since the next line reads its code.
        ASSERT_TRUE(error) << call->errorMessage();
        EXPECT_EQ(error->code(), c.code);
        EXPECT_FALSE(app::callDidNotArrive(call->error));
        // The reverse of the test above: the target did run the call, so the sender has to learn
        // of the error.
        EXPECT_TRUE(quiet->errorAs<embedder::PlatformException>()) << "the quiet sender passes it on";
    }
}

}  // namespace
