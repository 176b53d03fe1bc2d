/*
 * Tests how errors leave background tasks and how time limits end a wait. Tasks are spawned into a
 * context or wrapped in withTimeout, and then virtual time is moved by hand, so delays of many
 * seconds pass at once and at exact microseconds. Errors that escape a spawned task are collected
 * through the context's uncaught handler, while watched tasks leave their value or error in a
 * shared outcome. State that a task touches after its context or test step has ended is held
 * through shared pointers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

using namespace std::chrono_literals;
using testsupport::messageOf;
using testsupport::VirtualWindow;
using testsupport::watch;

namespace {

class SpawnTest : public testing::Test {
protected:
    SpawnTest() {
        // The handler holds its own copy of the pointer. reported is declared after env and so is
        // destroyed first, and the copy keeps the list valid while env is torn down.
        env.ctx.setUncaughtHandler([r = reported](std::exception_ptr e) { r->push_back(messageOf(e)); });
    }
    VirtualWindow env;
    std::shared_ptr<std::vector<std::string>> reported = std::make_shared<std::vector<std::string>>();
};

struct SpawnCase {
    const char* name;
    std::function<void(async::Context&)> start;
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const SpawnCase& c, std::ostream* os) { *os << c.name; }
};

class SpawnErrorTest : public SpawnTest, public testing::WithParamInterface<SpawnCase> {};

TEST_P(SpawnErrorTest, EscapingExceptionReachesTheUncaughtHandler) {
    GetParam().start(env.ctx);
    // One second covers the 500 ms sleeps of the delayed cases; the case that throws at once does
    // not need it.
    env.scheduler.advance(1s);
    EXPECT_THAT(*reported, testing::ElementsAre("boom"));
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, SpawnErrorTest,
    testing::Values(
        SpawnCase{"ThrowsBeforeFirstAwait",
                  [](async::Context& ctx) {
                      async::spawn(ctx, []() -> QCoro::Task<void> {
                          throw std::runtime_error("boom");
                          // Never reached, but its presence makes the lambda a coroutine. Without
                          // it the throw would leave the call itself, before spawn had a task to
                          // look after.
                          co_return;
                      }());
                  }},
        SpawnCase{"ThrowsAfterSleeping",
                  [](async::Context& ctx) {
                      // The scheduler is passed as a parameter and not captured: the temporary
                      // lambda is destroyed at the end of this statement, and a capture would
                      // dangle when the coroutine resumes after its sleep.
                      async::spawn(ctx, [](async::Scheduler& s) -> QCoro::Task<void> {
                          co_await async::sleep(s, 500ms);
                          throw std::runtime_error("boom");
                      }(ctx.scheduler()));
                  }},
        SpawnCase{"ValueTaskThrowsAfterSleeping",
                  [](async::Context& ctx) {
                      // Here the task has a result type, which covers spawning a task whose value
                      // nobody takes.
                      async::spawn(ctx, [](async::Scheduler& s) -> QCoro::Task<int> {
                          co_await async::sleep(s, 500ms);
                          throw std::runtime_error("boom");
                      }(ctx.scheduler()));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpawnTest, TaskThatSucceedsReportsNothing) {
    bool finished = false;
    async::spawn(env.ctx, [](async::Scheduler& s, bool& finished) -> QCoro::Task<void> {
        co_await async::sleep(s, 1s);
        finished = true;
    }(env.scheduler, finished));
    env.scheduler.advance(1s);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(reported->empty());
}

TEST_F(SpawnTest, ErrorAfterTheContextIsGoneIsNotReported) {
    // A separate context on env's scheduler, so the context can be destroyed while the scheduler
    // lives on to reach the sleep's due time.
    auto ctx = std::make_unique<async::Context>(env.scheduler, env.microtasks);
    ctx->setUncaughtHandler([r = reported](std::exception_ptr e) { r->push_back(messageOf(e)); });
    async::spawn(*ctx, [](async::Scheduler& s) -> QCoro::Task<void> {
        co_await async::sleep(s, 1s);
        throw std::runtime_error("late");
    }(env.scheduler));

    // The task is still asleep here; its error would come one second later, when no context is
    // left to report to.
    ctx.reset();
    env.scheduler.advance(1s);
    EXPECT_TRUE(reported->empty());
}

TEST(ContextReport, NeverThrowsWithoutHandlerOrWithAThrowingOne) {
    VirtualWindow env;
    const auto error = std::make_exception_ptr(std::runtime_error("unhandled"));
    EXPECT_NO_THROW(env.ctx.reportUncaught(error));
    // A handler that throws must not let its exception out of reportUncaught, since the callers of
    // that method are already dealing with an error.
    env.ctx.setUncaughtHandler([](std::exception_ptr) { throw std::logic_error("handler broke"); });
    EXPECT_NO_THROW(env.ctx.reportUncaught(error));
}

// --- sleep / withTimeout ---

class TimeoutTest : public testing::Test {
protected:
    // Sleeps for d, records that it ran to the end, then returns value or throws.
    QCoro::Task<int> work(std::chrono::microseconds d, int value, bool fail = false) {
        // Everything the coroutine needs comes in as parameters, because the lambda object is gone
        // once work() returns. The counter is shared so that it can be checked however the outer
        // wait ended.
        return [](async::Scheduler& s, auto d, int value, bool fail, std::shared_ptr<int> finished) -> QCoro::Task<int> {
            co_await async::sleep(s, d);
            ++*finished;
            if (fail) throw std::runtime_error("inner failed");
            co_return value;
        }(env.scheduler, d, value, fail, finished);
    }

    VirtualWindow env;
    std::shared_ptr<int> finished = std::make_shared<int>(0);
};

TEST_F(TimeoutTest, SleepResumesAfterTheDelay) {
    auto out = watch(async::sleep(env.scheduler, 2s));
    // One microsecond short of the delay, at 1,999,999 us, the task must still be asleep; the next
    // step lands exactly on 2 s.
    env.scheduler.advance(2s - 1us);
    EXPECT_FALSE(out->done);
    env.scheduler.advance(1us);
    EXPECT_TRUE(out->done);
}

TEST_F(TimeoutTest, ReturnsTheValueInTimeAndCancelsTheTimer) {
    auto out = watch(async::withTimeout(env.scheduler, work(1s, 42), 5s));
    env.scheduler.advance(1s);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->value, 42);
    // The work ends at 1 s, so the 5 s limit timer would still be pending here if it had not been
    // cancelled.
    EXPECT_EQ(env.scheduler.pendingCount(), 0u);
}

TEST_F(TimeoutTest, InnerErrorInTimeIsPassedThrough) {
    auto out = watch(async::withTimeout(env.scheduler, work(1s, 0, true), 5s));
    env.scheduler.advance(1s);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorMessage(), "inner failed");
}

TEST_F(TimeoutTest, AlreadyFinishedTaskNeedsNoTime) {
    // The coroutine runs to its end during this call, so withTimeout receives a finished task and
    // the value is there without advancing the clock.
    auto ready = []() -> QCoro::Task<int> { co_return 7; }();
    auto out = watch(async::withTimeout(env.scheduler, std::move(ready), 1s));
    EXPECT_EQ(out->value, 7);
    EXPECT_EQ(env.scheduler.pendingCount(), 0u);
}

TEST_F(TimeoutTest, VoidTaskCompletesInTime) {
    auto out = watch(async::withTimeout(env.scheduler, async::sleep(env.scheduler, 1s), 2s));
    env.scheduler.advance(1s);
    EXPECT_TRUE(out->done);
    EXPECT_FALSE(out->error);
}

struct LateCase {
    const char* name;
    bool innerFails;
    friend void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }
};

class TimeoutLateTest : public TimeoutTest, public testing::WithParamInterface<LateCase> {};

// The limit is 2 s and the work takes 10 s. Advancing by 2 s ends the wait, and a further 8 s
// reaches the end of the work, once with a value and once with an error.
TEST_P(TimeoutLateTest, TimesOutWhileTheInnerTaskKeepsRunning) {
    std::vector<std::string> reported;
    env.ctx.setUncaughtHandler([&](std::exception_ptr e) { reported.push_back(messageOf(e)); });
    auto out = std::make_shared<testsupport::Outcome<int>>();
    // Spawned in env.ctx, so an error escaping the watched task would show up in reported.
    async::spawn(env.ctx,
                 testsupport::watchInto(async::withTimeout(env.scheduler, work(10s, 7, GetParam().innerFails), 2s), out));

    env.scheduler.advance(2s);
    ASSERT_TRUE(out->done);
    EXPECT_FALSE(out->value);
    try {
        std::rethrow_exception(out->error);
    } catch (const async::TimeoutError& e) {
        EXPECT_EQ(e.limit(), 2s);
        EXPECT_STREQ(e.what(), "Timed out after 2000 ms");
    } catch (...) {
        FAIL() << "expected TimeoutError, got: " << out->errorMessage();
    }
    // The work is still asleep at 2 s; only the wait for it has ended.
    EXPECT_EQ(*finished, 0);

    // The inner work was not cancelled: it still finishes, and its late
    // outcome goes nowhere.
    env.scheduler.advance(8s);
    // The counter goes up before the work decides whether to throw, so it is 1 for both
    // parameters.
    EXPECT_EQ(*finished, 1);
    EXPECT_EQ(out->errorMessage(), "Timed out after 2000 ms");
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(env.scheduler.pendingCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(LateOutcome, TimeoutLateTest,
                         testing::Values(LateCase{"LateValue", false}, LateCase{"LateError", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimeoutLifetime, InnerTaskFinishingAfterTheSchedulerIsGoneIsSafe) {
    auto sched = std::make_unique<async::VirtualScheduler>();
    // The inner task hangs on a completer and not on a timer, so it can still finish once the
    // scheduler has been destroyed.
    async::Completer<int> inner;
    auto out = watch(async::withTimeout(*sched, inner.future(), 5s));
    sched.reset();  // the window closes; its timers go with it

    inner.complete(3);
    // The limit timer went with the scheduler, yet the result gets through, and ending the wait
    // must not touch the destroyed scheduler.
    EXPECT_EQ(out->value, 3);
}

TEST(TimeoutError, MessageNamesTheLimit) {
    // 1500 us is not a whole number of milliseconds and is printed with three decimals; 30 s is
    // exactly 30000 ms and gets none.
    EXPECT_STREQ(async::TimeoutError(std::chrono::microseconds(1500)).what(), "Timed out after 1.500 ms");
    EXPECT_STREQ(async::TimeoutError(std::chrono::seconds(30)).what(), "Timed out after 30000 ms");
}

}  // namespace
