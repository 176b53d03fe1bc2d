// The bridge over a scripted transport in virtual time: the attempt loop and
// its handshake time-outs, waiting calls, the heartbeat and its reconnect,
// handler registration across transports, single-flight start and dispose.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/fake_web_view_controller.h"
#include "feature/packages/webview/web_view_rpc.h"
#include "testsupport/captured_log.h"
#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

namespace {

using namespace std::chrono_literals;
using app::WebViewRpc;
using app::WebViewRpcException;
using app::WebViewRpcHandler;
using app::WebViewRpcPayload;
using app::WebViewRpcSubscription;
using Json = nlohmann::ordered_json;
using testing::ElementsAre;

// Messages are compared with this as exact text, so a change in key order or spacing of the config
// message fails the tests.
constexpr const char* kConfig = R"({"type":"__webview_rpc_config__","transportType":"javascript"})";

// The page as the fake transports see it: its entry appears with the n-th
// configuration message (never when 0), and its probe answers are scripted.
struct FakePage {
    // The count is taken over the messages the controller has recorded so far. With 4, the entry
    // is missing while one to three messages are recorded and present from the fourth on. It stays
    // present on a later reconnect, because the count goes on from there.
    int installOnConfig = 1;
    // Each probe takes one answer from the front, and once the queue has run dry the probes
    // succeed again.
    std::deque<bool> probeAnswers;  // empty: answers
    bool installed(const testsupport::FakeWebViewController& controller) const {
        return installOnConfig > 0 && static_cast<int>(controller.messages.size()) >= installOnConfig;
    }
};

// Stands in for the real transport and records what the bridge asks of it. The fixture keeps
// shared ownership of each one, so a test can still read the records after the bridge has let go
// of the transport.
class FakeTransport final : public app::WebViewRpcTransportInterface {
public:
    FakeTransport(async::Scheduler& scheduler, testsupport::FakeWebViewController& controller, FakePage& page)
        : scheduler_(scheduler), controller_(controller), page_(page) {}

    QCoro::Task<void> initialize(std::chrono::milliseconds timeout) override {
        // Recorded before the outcome is known, so failed handshakes are counted along with the
        // one that succeeds.
        handshakeTimeouts.push_back(timeout);
        if (page_.installed(controller_)) {
            initialized = true;
            co_return;
        }
        // A page without its entry never answers the handshake in time.
        auto wait = async::sleep(scheduler_, timeout);
        // The sleep lasts for the full timeout and dispose does not cut it short. That is why a
        // bridge disposed during a handshake sees its run end only when this handshake fails.
        co_await std::move(wait);
        throw async::TimeoutError(timeout);
    }

    // The arguments are kept as they arrive, so a test can check that the bridge passes action,
    // data and timeout through unchanged. The reply names the action, which ties an answer to its
    // call.
    QCoro::Task<Json> call(std::string action, Json data, app::WebViewRpcOptions options) override {
        calls.push_back({action, data, options.timeoutMs});
        co_return Json{{"echo", action}};
    }

    WebViewRpcSubscription onCall(WebViewRpcHandler handler) override {
        // Registration is refused before the handshake has succeeded, so the bridge has to hold
        // early handlers itself and bind them afterwards.
        if (!initialized || disposed) throw WebViewRpcException("listen", "not initialized");
        // Ids only rise and the map iterates by key, so the handlers are visited in the order of
        // their registration.
        const int id = nextId_++;
        handlers[id] = std::move(handler);
        // The callback holds a plain pointer to this transport, which must therefore outlive the
        // subscription's cancel. Erasing an id that is already gone changes nothing.
        return WebViewRpcSubscription([this, id] { handlers.erase(id); });
    }

    QCoro::Task<void> probe(std::chrono::milliseconds timeout) override {
        probeTimeouts.push_back(timeout);
        bool ok = true;
        if (!page_.probeAnswers.empty()) {
            ok = page_.probeAnswers.front();
            page_.probeAnswers.pop_front();
        }
        if (!ok) throw WebViewRpcException("initialize", "page gone");
        co_return;
    }

    QCoro::Task<void> dispose() override {
        // A count and not just a flag, so that a second disposal of the same transport shows up in
        // the tests.
        ++disposals;
        disposed = true;
        co_return;
    }

    // The page's request, offered to the handlers in their order: the first
    // one that claims it answers.
    QCoro::Task<std::optional<Json>> deliver(std::string action) {
        WebViewRpcPayload request;
        request.action = std::move(action);
        // Iterates over a copy, because a handler may cancel a subscription while it is awaited,
        // and erasing from the live map could invalidate the loop's position.
        const auto current = handlers;
        for (const auto& entry : current) {
            auto handled = entry.second(request);
            auto data = co_await std::move(handled);
            // An empty result means the handler did not claim the request, and the next one is
            // asked. An empty JSON object would still count as an answer.
            if (data) co_return data;
        }
        co_return std::nullopt;
    }

    struct Call {
        std::string action;
        Json data;
        int timeoutMs;
    };
    std::vector<std::chrono::milliseconds> handshakeTimeouts;
    std::vector<std::chrono::milliseconds> probeTimeouts;
    std::vector<Call> calls;
    std::map<int, WebViewRpcHandler> handlers;
    bool initialized = false;
    bool disposed = false;
    int disposals = 0;

private:
    async::Scheduler& scheduler_;
    testsupport::FakeWebViewController& controller_;
    FakePage& page_;
    int nextId_ = 0;
};

// A handler that claims one action and answers {"by": name}.
WebViewRpcHandler claiming(std::string action, std::string name) {
    // The outer lambda is no coroutine. It hands its captures as parameters to the inner one,
    // whose frame then owns copies. A coroutine that used the captures directly would depend on
    // the closure still being alive when it resumes.
    return [action, name](WebViewRpcPayload request) -> QCoro::Task<std::optional<Json>> {
        return [](bool mine, std::string who) -> QCoro::Task<std::optional<Json>> {
            if (!mine) co_return std::nullopt;
            co_return Json{{"by", who}};
        }(request.action == action, name);
    };
}

class WebViewRpcTest : public testing::Test {
protected:
    // The bridge is created but not started, so each test can script the page and register
    // handlers before the first attempt.
    WebViewRpcTest() {
        rpc = std::make_unique<WebViewRpc>(window.ctx, log.logger, controller, factory(), "javascript");
    }

    // Work still in flight ends: no task is left waiting on a finished window.
    void TearDown() override {
        // The pointer is empty in the test that destroys the bridge itself.
        if (rpc) dispose();
        // Five seconds outlast the longest handshake of 3000 ms and the default call timeout of
        // 5000 ms, so the sleeps left behind by a test run out here.
        advance(5s);
    }

    WebViewRpc::TransportFactory factory() {
        // The controller passed in is ignored because the fixture's own is the one under test.
        // Each transport made is also appended to the list, whose size thus tells how often the
        // bridge built a new one.
        return [this](app::WebViewController&) {
            auto t = std::make_shared<FakeTransport>(window.scheduler, controller, page);
            transports.push_back(t);
            return t;
        };
    }

    std::int64_t nowMs() const { return (window.scheduler.clock().steadyMicros() - start) / 1000; }
    void advance(std::chrono::microseconds d) { window.scheduler.advance(d); }
    // Advances in 1 ms steps, noting when each config message went out.
    void advanceNoting(std::chrono::milliseconds d) {
        // The clock moves in single milliseconds so that a message is stamped with the step in
        // which it went out. One large advance would give all messages the time at its end.
        for (auto i = 0; i < d.count(); ++i) {
            advance(1ms);
            while (configTimes.size() < controller.messages.size()) configTimes.push_back(nowMs());
        }
    }

    // The first config message goes out while the call is still running, before the clock moves.
    // Collecting the times here stamps it with 0; otherwise the next 1 ms step would record it as
    // 1.
    std::shared_ptr<testsupport::Outcome<void>> initialize() {
        async::Context::Scope scope(window.ctx);
        auto out = testsupport::watch(rpc->initialize());
        while (configTimes.size() < controller.messages.size()) configTimes.push_back(nowMs());
        return out;
    }
    // The data is the same for each call, so a test can look for it in the transport's record.
    std::shared_ptr<testsupport::Outcome<Json>> call(std::string action, int timeoutMs = 5000) {
        async::Context::Scope scope(window.ctx);
        return testsupport::watch(rpc->call(std::move(action), Json{{"k", 1}}, app::WebViewRpcOptions{timeoutMs}));
    }
    std::shared_ptr<testsupport::Outcome<void>> dispose() {
        async::Context::Scope scope(window.ctx);
        return testsupport::watch(rpc->dispose());
    }
    std::vector<std::string> warnings() const { return log.messagesAt(app::LogLevel::warning); }

    // The order of these members matters. The start time and the log are initialised from the
    // window's clock, so the window comes first. The bridge comes last and is destroyed first,
    // while the logger, controller and page it works with still exist.
    testsupport::VirtualWindow window;
    const std::int64_t start = window.scheduler.clock().steadyMicros();
    testsupport::CapturedLog log{window.scheduler.clock()};
    testsupport::FakeWebViewController controller;
    FakePage page;
    std::vector<std::shared_ptr<FakeTransport>> transports;
    // Times at which the config messages were seen, in milliseconds since the fixture was built.
    // Only the helpers that note times add to it, so tests using plain advances leave it
    // incomplete.
    std::vector<std::int64_t> configTimes;
    std::unique_ptr<WebViewRpc> rpc;
};

TEST_F(WebViewRpcTest, PageInstallingAtTheFourthAttemptGetsGrowingHandshakesAndOneConfigEach) {
    page.installOnConfig = 4;
    auto init = initialize();
    // Handshake n gets n times 500 ms and each failure is followed by a 500 ms pause:
    // 0+500+500=1000, 1000+1000+500=2500, 2500+1500+500=4500. The fourth message installs the
    // entry, so attempt 4 succeeds at 4500 ms without waiting.
    advanceNoting(6000ms);

    ASSERT_TRUE(init->done);
    EXPECT_FALSE(init->error) << init->errorMessage();
    ASSERT_EQ(transports.size(), 1u);  // one transport serves every attempt
    EXPECT_THAT(transports[0]->handshakeTimeouts, ElementsAre(500ms, 1000ms, 1500ms, 2000ms));
    // Each attempt is preceded by its config message and follows the
    // previous failure after 500 ms.
    EXPECT_THAT(configTimes, ElementsAre(0, 1000, 2500, 4500));
    EXPECT_THAT(controller.messages, ElementsAre(kConfig, kConfig, kConfig, kConfig));
    // An exact list: a fourth "failed, retrying" line, or a warning for the success, would break
    // it.
    EXPECT_THAT(warnings(), ElementsAre("WebViewRpc.initialize: attempt 1, handshakeTimeout=500ms",
                                        "WebViewRpc.initialize: attempt 1 failed, retrying",
                                        "WebViewRpc.initialize: attempt 2, handshakeTimeout=1000ms",
                                        "WebViewRpc.initialize: attempt 2 failed, retrying",
                                        "WebViewRpc.initialize: attempt 3, handshakeTimeout=1500ms",
                                        "WebViewRpc.initialize: attempt 3 failed, retrying",
                                        "WebViewRpc.initialize: attempt 4, handshakeTimeout=2000ms"));
    EXPECT_TRUE(log.has("WebViewRpc.initialize: transport initialized successfully on attempt 4"));
    EXPECT_TRUE(log.has("WebViewRpc._distributeConfig: transportType=javascript"));
    EXPECT_TRUE(rpc->isActive());
}

TEST_F(WebViewRpcTest, PageThatNeverInstallsIsRetriedAtThreeSecondsUntilDisposed) {
    // Disposal during a handshake ends the run when that handshake fails;
    // during the pause after a failure it ends the run at once.
    struct Case {
        const char* name;
        std::chrono::milliseconds disposeAt;  // after the start
        std::size_t attempts;                 // started by then
        std::chrono::milliseconds endsAt;
        const char* message;
    };
    // Attempt n starts 500 ms after attempt n-1 failed: 0, 1000, 2500, 4500,
    // 7000, 10000, 13500, 17000 ms.
    const std::vector<Case> cases = {
        {"during attempt 8", 18000ms, 8, 20000ms, "WebViewRpc was disposed during initialization."},
        {"during the pause after attempt 7", 16700ms, 7, 16700ms, "WebViewRpc is not active."},
    };
    // Grows by 500 ms per attempt and stays at 3000 ms from the sixth on.
    const std::vector<std::chrono::milliseconds> timeouts = {500ms,  1000ms, 1500ms, 2000ms,
                                                             2500ms, 3000ms, 3000ms, 3000ms};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A disposed bridge refuses to start again, so each row needs its own. The records are
        // emptied afterwards because the fixture shares them between the rows.
        rpc = std::make_unique<WebViewRpc>(window.ctx, log.logger, controller, factory(), "javascript");
        transports.clear();
        controller.messages.clear();
        log.records.clear();
        // Virtual time runs on from one row to the next, so the row's times are measured from here
        // and not from the start of the fixture.
        const auto base = window.scheduler.clock().steadyMicros();
        page.installOnConfig = 0;

        auto init = initialize();
        advance(c.disposeAt);
        ASSERT_FALSE(init->done);
        ASSERT_EQ(transports.size(), 1u);
        EXPECT_EQ(transports[0]->handshakeTimeouts,
                  std::vector<std::chrono::milliseconds>(timeouts.begin(), timeouts.begin() + c.attempts));
        EXPECT_EQ(controller.messages.size(), c.attempts);
        auto closed = dispose();
        // Dispose itself completes at once even though the handshake it interrupts may still be
        // waiting.
        EXPECT_TRUE(closed->done);
        EXPECT_EQ(transports[0]->disposals, 1);  // the in-flight transport
        EXPECT_TRUE(log.has("WebViewRpc.dispose: disposing in-flight transport"));

        while (!init->done && window.scheduler.clock().steadyMicros() - base < 60'000'000) advance(1ms);
        // The loop before this steps in milliseconds to find the exact end and gives up after 60
        // s. In the pause row it does not run, since dispose has already ended the start.
        EXPECT_EQ((window.scheduler.clock().steadyMicros() - base) / 1000, c.endsAt.count());
        const auto error = init->errorAs<WebViewRpcException>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->action(), "lifecycle");
        EXPECT_EQ(error->message(), c.message);

        const auto posted = controller.messages.size();
        // Far longer than the largest gap between two attempts, 3000 ms of handshake plus 500 ms
        // of pause, so a run that had survived would have posted again.
        advance(30s);
        EXPECT_EQ(controller.messages.size(), posted);  // no attempt after the end
        EXPECT_EQ(transports.size(), 1u);
    }
}

TEST_F(WebViewRpcTest, ConfigMessageThatCannotBePostedFailsTheAttempt) {
    controller.failingPosts = 1;
    page.installOnConfig = 1;
    auto init = initialize();
    ASSERT_FALSE(init->done);
    ASSERT_EQ(transports.size(), 1u);
    EXPECT_TRUE(transports[0]->handshakeTimeouts.empty());  // no handshake without the message
    advance(499ms);
    // The controller records the refused message too. It is the only one until the pause ends at
    // 500 ms, when attempt 2 posts the second.
    EXPECT_EQ(controller.messages.size(), 1u);
    advance(1ms);
    ASSERT_TRUE(init->done);
    EXPECT_FALSE(init->error) << init->errorMessage();
    // The only handshake is that of attempt 2, and it gets 1000 ms. The timeout follows the number
    // of the attempt, not the number of handshakes made.
    EXPECT_THAT(transports[0]->handshakeTimeouts, ElementsAre(1000ms));
    EXPECT_TRUE(log.has("WebViewRpc.initialize: transport initialized successfully on attempt 2"));
    EXPECT_THAT(log.errors(), testing::Contains("the page cannot receive messages"));
}

TEST_F(WebViewRpcTest, CallBeforeReadyWaitsForTheTransportUpToItsTimeout) {
    // Comes up at the second attempt (1000 ms): the call goes through then.
    page.installOnConfig = 2;
    auto init = initialize();
    auto early = call("updateLocale");
    // Attempt 1 fails at 500 ms and attempt 2 starts at 1000 ms, so the call has to be open one
    // millisecond earlier and finish within the same step in which the transport becomes ready.
    advance(999ms);
    EXPECT_FALSE(early->done);
    advance(1ms);
    ASSERT_TRUE(early->done);
    ASSERT_FALSE(early->error) << early->errorMessage();
    EXPECT_EQ(*early->value, (Json{{"echo", "updateLocale"}}));
    ASSERT_EQ(transports[0]->calls.size(), 1u);
    EXPECT_EQ(transports[0]->calls[0].data, (Json{{"k", 1}}));
    // The call spent 1000 ms waiting, yet the transport is given the full 5000 ms: the wait is not
    // deducted from the timeout passed on.
    EXPECT_EQ(transports[0]->calls[0].timeoutMs, 5000);
    EXPECT_TRUE(log.has("WebViewRpc.call: action=updateLocale, timeoutMs=5000"));
}

TEST_F(WebViewRpcTest, CallFailsWithItsActionWhenNoTransportComesUpInTime) {
    page.installOnConfig = 0;
    auto init = initialize();
    auto late = call("getUser");
    // The wait is bounded by the call's own timeout, here the helper's default of 5000 ms, while
    // the attempts go on behind it.
    advance(4999ms);
    EXPECT_FALSE(late->done);
    advance(1ms);
    ASSERT_TRUE(late->done);
    const auto error = late->errorAs<WebViewRpcException>();
    ASSERT_TRUE(error) << late->errorMessage();
    // A time-out is reported under the action of the call, unlike disposal, which is reported as
    // lifecycle.
    EXPECT_EQ(error->action(), "getUser");
    EXPECT_EQ(error->message(), "WebViewRpc is not initialized.");
    EXPECT_TRUE(transports[0]->calls.empty());
}

TEST_F(WebViewRpcTest, DisposeEndsAWaitingCallAtOnce) {
    page.installOnConfig = 0;
    auto init = initialize();
    auto waiting = call("getUser");
    advance(100ms);
    auto closed = dispose();
    // No time passes between dispose and this check, so the call must be woken by the disposal and
    // not by its own timeout, which is still 4900 ms away.
    ASSERT_TRUE(waiting->done);
    const auto error = waiting->errorAs<WebViewRpcException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->action(), "lifecycle");
    EXPECT_EQ(error->message(), "WebViewRpc is not active.");
}

TEST_F(WebViewRpcTest, ThirdFailedProbeInARowReconnectsAndKeepsRegisteredHandlers) {
    // The third answer is a success, which sets the count of failures back. Only the fourth to
    // sixth answers make three failures in a row.
    page.probeAnswers = {false, false, true, false, false, false};
    auto first = rpc->onCall(claiming("both", "first"));
    auto cancelled = rpc->onCall(claiming("cancelled", "cancelled"));
    auto third = rpc->onCall(claiming("both", "third"));
    // Cancelled before there is a transport, so the bridge has to drop it from its own list and
    // not bind it at the start.
    cancelled.cancel();
    auto init = initialize();
    ASSERT_TRUE(init->done);
    ASSERT_EQ(transports.size(), 1u);
    EXPECT_EQ(transports[0]->handlers.size(), 2u);

    // Ticks every 2 s: fail, fail, ok, fail, fail, fail.
    advance(10s);
    // Five probes have run by now. The last two failed, which is one short of a reconnect; the
    // sixth, at 12 s, completes the three.
    EXPECT_EQ(transports.size(), 1u);
    advance(2s);
    // The numbering of failures starts again at 1/3 after the successful probe, and the reconnect
    // starts again at attempt 1 with the shortest handshake.
    EXPECT_THAT(warnings(), ElementsAre("WebViewRpc.initialize: attempt 1, handshakeTimeout=500ms",
                                        "WebViewRpc heartbeat probe failed (1/3), keeping connection.",
                                        "WebViewRpc heartbeat probe failed (2/3), keeping connection.",
                                        "WebViewRpc heartbeat probe failed (1/3), keeping connection.",
                                        "WebViewRpc heartbeat probe failed (2/3), keeping connection.",
                                        "WebViewRpc heartbeat probe failed 3 times, reconnecting.",
                                        "WebViewRpc.initialize: attempt 1, handshakeTimeout=500ms"));
    EXPECT_THAT(transports[0]->probeTimeouts, testing::Each(1000ms));
    EXPECT_TRUE(log.has("WebViewRpc: reconnecting"));
    ASSERT_EQ(transports.size(), 2u);
    EXPECT_EQ(transports[0]->disposals, 1);
    EXPECT_TRUE(rpc->isActive());

    // The new transport holds the live handlers in their order.
    auto both = testsupport::watch(transports[1]->deliver("both"));
    ASSERT_TRUE(both->done);
    // Both remaining handlers claim this action, so the answer shows that the reconnect kept the
    // order of registration.
    EXPECT_EQ(*both->value, (Json{{"by", "first"}}));
    auto gone = testsupport::watch(transports[1]->deliver("cancelled"));
    ASSERT_TRUE(gone->done);
    EXPECT_EQ(*gone->value, std::nullopt);
    // This subscription was handed out before the reconnect. Cancelling it must reach the
    // registration on the new transport, after which the other handler answers.
    first.cancel();
    auto after = testsupport::watch(transports[1]->deliver("both"));
    EXPECT_EQ(*after->value, (Json{{"by", "third"}}));

    // The page answers again: no second reconnect, the heartbeat goes on.
    advance(20s);
    EXPECT_EQ(transports.size(), 2u);
    // One probe each 2 s for 20 s makes ten. The scripted answers are used up, so they all
    // succeed.
    EXPECT_EQ(transports[1]->probeTimeouts.size(), 10u);
}

TEST_F(WebViewRpcTest, HandlerRegisteredBeforeStartIsBoundWhenActive) {
    auto sub = rpc->onCall(claiming("x", "early"));
    auto init = initialize();
    ASSERT_TRUE(init->done);
    auto answered = testsupport::watch(transports[0]->deliver("x"));
    EXPECT_EQ(*answered->value, (Json{{"by", "early"}}));
    // The subscription is older than the transport but must still remove the handler bound there.
    // The second cancel has to be harmless.
    sub.cancel();
    sub.cancel();
    EXPECT_TRUE(transports[0]->handlers.empty());
}

TEST_F(WebViewRpcTest, ConcurrentInitializeShareOneRunAndALaterOneSkips) {
    page.installOnConfig = 2;
    auto a = initialize();
    // Joins the run already under way. Two runs of their own would have built two transports and
    // posted twice as many messages.
    auto b = initialize();
    advance(1000ms);
    ASSERT_TRUE(a->done && b->done);
    EXPECT_FALSE(a->error || b->error);
    EXPECT_EQ(transports.size(), 1u);
    // One message for each of the two attempts of the shared run: the first fails at 500 ms, the
    // second succeeds at 1000 ms.
    EXPECT_EQ(controller.messages.size(), 2u);

    auto again = initialize();
    ASSERT_TRUE(again->done);
    EXPECT_FALSE(again->error);
    EXPECT_EQ(transports.size(), 1u);
    EXPECT_TRUE(log.has("WebViewRpc.initialize: already initialized, skipping"));
}

TEST_F(WebViewRpcTest, DisposeTwiceAndEveryOperationAfterIt) {
    auto init = initialize();
    ASSERT_TRUE(init->done);
    auto first = dispose();
    auto second = dispose();
    ASSERT_TRUE(first->done && second->done);
    EXPECT_EQ(transports[0]->disposals, 1);
    EXPECT_THAT(log.messagesAt(app::LogLevel::info),
                testing::IsSupersetOf({"WebViewRpc.dispose: starting", "WebViewRpc.dispose: disposing delegate transport",
                                       "WebViewRpc.dispose: completed",
                                       "WebViewRpc.dispose: already disposed, skipping"}));
    // The transport had finished its handshake, so it is disposed as the delegate. The in-flight
    // path belongs to a start that is still running, and taking both would dispose it twice.
    EXPECT_FALSE(log.has("WebViewRpc.dispose: disposing in-flight transport"));

    auto lateCall = call("x");
    auto lateInit = initialize();
    // Neither operation needs the clock to move: both are refused straight away, and as failed
    // tasks, not as exceptions thrown at the caller.
    for (const auto& error : {lateCall->errorAs<WebViewRpcException>(), lateInit->errorAs<WebViewRpcException>()}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->action(), "lifecycle");
        EXPECT_EQ(error->message(), "WebViewRpc is not active.");
    }
    // Registration returns a subscription and no task, so its refusal arrives as an exception
    // thrown from the call itself.
    try {
        rpc->onCall(claiming("x", "late"));
        ADD_FAILURE() << "onCall after dispose succeeded";
    } catch (const WebViewRpcException& e) {
        EXPECT_EQ(e.message(), "WebViewRpc is not active.");
    }
    // No heartbeat after the end.
    const auto probes = transports[0]->probeTimeouts.size();
    // Five heartbeat intervals of 2 s, so a timer that had survived the disposal would have added
    // probes.
    advance(10s);
    EXPECT_EQ(transports[0]->probeTimeouts.size(), probes);
}

TEST_F(WebViewRpcTest, HiddenPageHoldsTheLoopAndTheHeartbeat) {
    page.installOnConfig = 2;
    auto init = initialize();
    advance(100ms);
    rpc->handleVisibilityChanged(false);
    EXPECT_TRUE(log.has("WebViewRpc: page visibility changed, isVisible=false"));
    advance(10s);  // attempt 1 ends; no second one while hidden
    EXPECT_EQ(controller.messages.size(), 1u);
    rpc->handleVisibilityChanged(true);
    // The clock has not moved since the page became visible, so the loop must be woken by the
    // change itself. The second message meets the page's count, and the handshake passes at once.
    ASSERT_TRUE(init->done);  // woken at once, attempt 2 finds the entry
    EXPECT_EQ(controller.messages.size(), 2u);

    rpc->handleVisibilityChanged(false);
    // Five heartbeat intervals go by without a probe while the page is hidden.
    advance(10s);
    EXPECT_TRUE(transports[0]->probeTimeouts.empty());
    rpc->handleVisibilityChanged(true);
    advance(2s);
    // Exactly one probe in the 2 s after the return: the ones missed while hidden are not made up.
    EXPECT_EQ(transports[0]->probeTimeouts.size(), 1u);
}

TEST_F(WebViewRpcTest, DestroyedWithWorkInFlightFailsItWithoutTouchingIt) {
    page.installOnConfig = 0;
    auto init = initialize();
    auto waiting = call("x");
    advance(300ms);
    // Destroys the bridge without a dispose before it, while a handshake and a waiting call still
    // refer to it. Their tasks have to end on their own without reaching into the destroyed
    // object.
    rpc.reset();
    // The waiting call ends at once; the run when its handshake ends, against nothing.
    ASSERT_TRUE(waiting->done);
    // The fake handshake sleeps until 500 ms and cannot be woken, so at 300 ms the start is still
    // open.
    EXPECT_FALSE(init->done);
    advance(20s);
    for (const auto& error : {init->errorAs<WebViewRpcException>(), waiting->errorAs<WebViewRpcException>()}) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->action(), "lifecycle");
    }
    // The run ends with its first handshake: no second attempt is posted after the bridge is gone.
    EXPECT_EQ(controller.messages.size(), 1u);
    // The destructor has to dispose the transport that was still in its handshake, since nobody
    // called dispose.
    EXPECT_EQ(transports[0]->disposals, 1);
}

}  // namespace
