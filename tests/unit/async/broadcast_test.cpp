// The one listener mechanism: order, errors to the listener's own window,
// listeners of a closed window skipped, changes during a delivery.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "async/broadcast.h"
#include "testsupport/error_text.h"
#include "testsupport/virtual_window.h"

using VirtualEnv = testsupport::VirtualWindow;

namespace {

// Both contexts share one scheduler and one microtask queue but have separate handlers, so a test
// can tell which window an error reached. b takes references to env's members, so env has to be
// declared before it.
struct TwoWindows : testing::Test {
    VirtualEnv env;  // window "a" is env.ctx
    async::Context b{env.scheduler, env.microtasks};
    std::vector<std::string> reportedA, reportedB;
    std::vector<std::string> heard;

    void SetUp() override {
        env.ctx.setUncaughtHandler([this](std::exception_ptr e) { reportedA.push_back(testsupport::messageOf(e)); });
        b.setUncaughtHandler([this](std::exception_ptr e) { reportedB.push_back(testsupport::messageOf(e)); });
    }
    // The Scope makes ctx current while listen() runs, and that is how the listener gets tied to a
    // window. name is captured by copy because the listener runs long after this call has
    // returned.
    async::Subscription listenIn(async::Context& ctx, async::Broadcast<int>& cast, std::string name,
                                 bool fail = false) {
        async::Context::Scope scope(ctx);
        return cast.listen([this, name, fail](const int& v) {
            // Recorded before the throw, so a failing listener still shows up in heard.
            heard.push_back(name + std::to_string(v));
            if (fail) throw std::runtime_error(name + " failed");
        });
    }
};

TEST_F(TwoWindows, AThrowingListenerReachesItsOwnWindowAndTheOthersStillHear) {
    async::Broadcast<int> cast;
    auto a1 = listenIn(env.ctx, cast, "a1");
    auto b1 = listenIn(b, cast, "b1", /*fail=*/true);
    auto a2 = listenIn(env.ctx, cast, "a2");
    // The failing b1 sits between two listeners of the other window, so "a21" in heard proves that
    // delivery went on past the exception.
    cast.publish(1);
    EXPECT_THAT(heard, testing::ElementsAre("a11", "b11", "a21"));
    EXPECT_THAT(reportedB, testing::ElementsAre("b1 failed"));
    EXPECT_TRUE(reportedA.empty());
}

TEST_F(TwoWindows, ListenersOfAClosedWindowAreSkipped) {
    async::Broadcast<int> cast;
    auto a1 = listenIn(env.ctx, cast, "a");
    auto b1 = listenIn(b, cast, "b");
    // b1's subscription is still held here, so only the closed context can account for the missing
    // "b1".
    b.close();
    cast.publish(1);
    EXPECT_THAT(heard, testing::ElementsAre("a1"));
}

TEST_F(TwoWindows, AGivenSinkTakesTheErrorsInstead) {
    std::vector<std::string> sunk;
    // An error sink given to the broadcast replaces the handler of the listener's window, so
    // reportedB stays empty although the listener belongs to b.
    async::Broadcast<int> cast([&](std::exception_ptr e) { sunk.push_back(testsupport::messageOf(e)); });
    auto b1 = listenIn(b, cast, "b", /*fail=*/true);
    cast.publish(2);
    EXPECT_THAT(sunk, testing::ElementsAre("b failed"));
    EXPECT_TRUE(reportedB.empty());
}

TEST(Broadcast, ChangesDuringADeliveryAndClosing) {
    async::Broadcast<int> cast;
    std::vector<std::string> heard;
    // Declared ahead of the first listener, which captures both by reference and changes them in
    // the middle of a delivery.
    async::Subscription second, late;
    auto first = cast.listen([&](const int& v) {
        heard.push_back("first" + std::to_string(v));
        second.cancel();  // not called any more, even in this delivery
        if (!late.isActive()) late = cast.listen([&](const int& w) { heard.push_back("late" + std::to_string(w)); });
    });
    second = cast.listen([&](const int& v) { heard.push_back("second" + std::to_string(v)); });
    cast.publish(1);
    cast.publish(2);
    // publish(1) runs first, which cancels second before its turn and adds late; a listener added
    // during a delivery waits for the next one. publish(2) then reaches first and late.
    EXPECT_THAT(heard, testing::ElementsAre("first1", "first2", "late2"));

    cast.close();
    EXPECT_FALSE(first.isActive());
    EXPECT_FALSE(cast.listen([](const int&) {}).isActive());
    cast.publish(3);
    EXPECT_EQ(heard.size(), 3u);
}

TEST(Broadcast, LaterDeliveryGoesToTheListenersOfThatMomentAndDiesWithTheBroadcast) {
    std::vector<std::string> heard;
    auto cast = std::make_unique<async::Broadcast<int>>();
    auto early = cast->listen([&](const int& v) { heard.push_back("early" + std::to_string(v)); });
    // The receivers are fixed at this call: early is already listening, while late joins before
    // the delivery runs and still does not get the 1.
    cast->publishLater(1);
    auto late = cast->listen([&](const int& v) { heard.push_back("late" + std::to_string(v)); });
    EXPECT_TRUE(heard.empty());
    QCoreApplication::processEvents();
    EXPECT_THAT(heard, testing::ElementsAre("early1"));

    cast->publishLater(2);
    // The delivery of 2 is still queued at this point and is dropped together with the broadcast.
    cast.reset();
    QCoreApplication::processEvents();
    EXPECT_THAT(heard, testing::ElementsAre("early1"));
    late.cancel();  // after the broadcast: harmless
}

}  // namespace
