/*
 * Exercises three coroutine building blocks from the caller's side: a one-shot completion, a
 * shared attempt and a first-come lock. watch() starts a task and hands back an outcome that the
 * test can read at any moment, so a check made before the clock moves shows what is still
 * suspended. Time is virtual: a sleeping task or a waiter that was just granted the lock goes on
 * when the test calls advance() or runUntilIdle(). Helper coroutines take their state as
 * parameters, because a lambda's captures die with the lambda while the coroutine may still be
 * suspended.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

using namespace std::chrono_literals;
using testsupport::VirtualWindow;
using testsupport::watch;
using testing::ElementsAre;

namespace {

// --- Completer ---

TEST(Completer, EveryAwaiterGetsTheValueIncludingLateOnes) {
    async::Completer<std::string> c;
    auto a = watch(c.future());
    auto b = watch(c.future());
    // A copy stands for the same completion: an awaiter that came through the copy is resumed by
    // completing the original, and both report it as completed.
    auto copy = c;
    auto viaCopy = watch(copy.future());
    EXPECT_FALSE(a->done);
    EXPECT_FALSE(c.isCompleted());

    // No event loop is turned in this test, so the checks below hold only if complete() resumes
    // its awaiters before it returns.
    c.complete("ready");
    EXPECT_TRUE(copy.isCompleted());
    for (const auto& out : {a, b, viaCopy}) {
        ASSERT_TRUE(out->done);
        EXPECT_EQ(out->value, "ready");
    }
    auto late = watch(c.future());
    ASSERT_TRUE(late->done);  // no suspension once completed
    EXPECT_EQ(late->value, "ready");
}

TEST(Completer, EveryAwaiterGetsTheError) {
    async::Completer<int> c;
    auto a = watch(c.future());
    auto b = watch(c.future());
    c.completeError(std::make_exception_ptr(std::runtime_error("failed")));
    // The error is kept just as a value would be, so an awaiter that arrives after the failure
    // still receives it.
    auto late = watch(c.future());
    for (const auto& out : {a, b, late}) {
        ASSERT_TRUE(out->done);
        EXPECT_EQ(out->errorMessage(), "failed");
    }
}

TEST(Completer, VoidCompleterResumesItsAwaiters) {
    async::Completer<void> c;
    auto a = watch(c.future());
    auto b = watch(c.future());
    EXPECT_FALSE(a->done);
    c.complete();
    EXPECT_TRUE(a->done && b->done);
    EXPECT_FALSE(a->error);

    // A completer can be completed once, so the failing path needs one of its own.
    async::Completer<void> failing;
    auto f = watch(failing.future());
    failing.completeError(std::make_exception_ptr(std::runtime_error("void failed")));
    EXPECT_EQ(f->errorMessage(), "void failed");
}

TEST(Completer, SecondCompletionIsRejected) {
    const auto error = std::make_exception_ptr(std::runtime_error("e"));
    // The two ways to complete, tried in each pairing: value then value, value then error, error
    // then value, error then error.
    const std::vector<std::function<void(async::Completer<int>&)>> completions = {
        [](auto& c) { c.complete(1); },
        [&](auto& c) { c.completeError(error); },
    };
    for (const auto& first : completions) {
        for (const auto& second : completions) {
            async::Completer<int> c;
            auto out = watch(c.future());
            first(c);
            // The second call fails in the caller's own stack; the awaiter was already served by
            // the first.
            EXPECT_THROW(second(c), std::logic_error);
            EXPECT_TRUE(out->done);
        }
    }
    async::Completer<int> c;
    // A null error is refused before anything changes, so the completer is still open afterwards.
    EXPECT_THROW(c.completeError(nullptr), std::invalid_argument);
    EXPECT_FALSE(c.isCompleted());
}

TEST(Completer, StateOutlivesTheOriginalObject) {
    VirtualWindow env;
    std::shared_ptr<testsupport::Outcome<int>> out;
    {
        async::Completer<int> c;
        out = watch(c.future());
        // Once the block ends, the callback's copy is the one completer left. It alone keeps the
        // state alive until the callback runs a second later.
        env.scheduler.callAfter(1s, [c]() mutable { c.complete(5); });
    }
    env.scheduler.advance(1s);
    EXPECT_EQ(out->value, 5);
}

// --- SharedResult ---

class SharedResultTest : public testing::Test {
protected:
    // Each call counts an attempt, sleeps 1 s, then fails while failuresLeft > 0.
    std::function<QCoro::Task<int>()> factory() {
        // The outer lambda is no coroutine, so the attempt is counted and its fate fixed at the
        // call, before the sleep. With failuresLeft = 1 the first call compares 1 > 0 and fails,
        // the second 0 > 0 and succeeds; the counter then goes below zero, which still means
        // success.
        return [this]() -> QCoro::Task<int> {
            return [](async::Scheduler& s, int attempt, bool fail) -> QCoro::Task<int> {
                co_await async::sleep(s, 1s);
                if (fail) throw std::runtime_error("attempt " + std::to_string(attempt) + " failed");
                co_return attempt;
            }(env.scheduler, ++attempts, failuresLeft-- > 0);
        };
    }

    VirtualWindow env;
    int attempts = 0;
    int failuresLeft = 0;
};

TEST_F(SharedResultTest, ConcurrentAndLaterCallersShareOneAttempt) {
    async::SharedResult<int> shared(true);
    auto a = watch(shared.get(factory()));
    // The second caller brings a factory too, but it is not called while the first attempt is
    // under way: attempts stays 1.
    auto b = watch(shared.get(factory()));
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(shared.hasValue());

    env.scheduler.advance(1s);
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(b->value, 1);
    EXPECT_TRUE(shared.hasValue());

    // The clock does not move here, so the value has to come from what is kept and not from a new
    // one-second attempt.
    auto later = watch(shared.get(factory()));
    EXPECT_TRUE(later->done);
    EXPECT_EQ(later->value, 1);
    EXPECT_EQ(attempts, 1);

    shared.reset();
    EXPECT_FALSE(shared.hasValue());
    // After the reset the factory runs again. Its value is the attempt's number, so 2 proves a
    // second attempt.
    auto afterReset = watch(shared.get(factory()));
    env.scheduler.advance(1s);
    EXPECT_EQ(afterReset->value, 2);
}

// One way of building the shared result and what a retry after a failure then meets. GoogleTest
// finds PrintTo through the type and prints the row's name instead of its raw bytes.
struct FailureCase {
    const char* name;
    std::function<async::SharedResult<int>()> make;
    // Counts the first attempt as well: 1 means the retry was answered from the kept failure, 2
    // that the factory ran again.
    int attemptsAfterRetry;
    const char* retryMessage;  // "" when the retry succeeds
    bool hasValueAfterRetry;
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class SharedResultFailureTest : public SharedResultTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(SharedResultFailureTest, FailedAttemptIsSharedThenCachedOrForgotten) {
    const auto& p = GetParam();
    failuresLeft = 1;
    async::SharedResult<int> shared = p.make();
    auto a = watch(shared.get(factory()));
    auto b = watch(shared.get(factory()));
    env.scheduler.advance(1s);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(a->errorMessage(), "attempt 1 failed");
    EXPECT_EQ(b->errorMessage(), "attempt 1 failed");
    EXPECT_FALSE(shared.hasValue());

    auto retry = watch(shared.get(factory()));
    // A cached failure is answered without this second; the other rows need it for their new
    // attempt.
    env.scheduler.advance(1s);
    ASSERT_TRUE(retry->done);
    EXPECT_EQ(attempts, p.attemptsAfterRetry);
    EXPECT_EQ(retry->errorMessage(), p.retryMessage);
    EXPECT_EQ(shared.hasValue(), p.hasValueAfterRetry);
}

// The last argument turns a row's name into part of the test's name, so each name must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cache, SharedResultFailureTest,
    testing::Values(FailureCase{"Cached", [] { return async::SharedResult<int>(true); }, 1, "attempt 1 failed", false},
                    FailureCase{"Forgotten", [] { return async::SharedResult<int>(false); }, 2, "", true},
                    // Single flight keeps nothing, not even the retry's value.
                    FailureCase{"SingleFlight", [] { return async::SharedResult<int>(async::singleFlight); }, 2, "",
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedResultTest, SingleFlightSharesOnlyTheAttemptUnderWay) {
    async::SharedResult<int> shared(async::singleFlight);
    // With nothing to wait for, join() fails through its task instead of suspending for good.
    auto idle = watch(shared.join());
    EXPECT_EQ(idle->errorMessage(), "SharedResult::join has no attempt to join");

    auto first = watch(shared.get(factory()));
    auto second = watch(shared.get(factory()));
    EXPECT_TRUE(shared.isPending());
    auto joined = watch(shared.join());
    env.scheduler.advance(1s);
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(second->value, 1);
    EXPECT_EQ(joined->value, 1);
    EXPECT_FALSE(shared.isPending());

    // Settled: the next caller starts afresh rather than receiving the old value.
    auto later = watch(shared.get(factory()));
    EXPECT_FALSE(later->done);
    env.scheduler.advance(1s);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(later->value, 2);
}

TEST_F(SharedResultTest, SingleFlightForgetsBeforeWaitersResume) {
    // A waiter that calls again from its continuation starts a new attempt
    // instead of joining the one that just ended.
    async::SharedResult<int> shared(async::singleFlight);
    // Lives outside the coroutine, which writes to it through a reference after its first
    // suspension.
    std::shared_ptr<testsupport::Outcome<int>> again;
    auto first = watch([](async::SharedResult<int> shared, std::function<QCoro::Task<int>()> make,
                          std::shared_ptr<testsupport::Outcome<int>>& again) -> QCoro::Task<int> {
        auto getting = shared.get(make);
        const int v = co_await std::move(getting);
        again = watch(shared.get(make));
        co_return v;
    }(shared, factory(), again));
    env.scheduler.advance(1s);
    EXPECT_EQ(first->value, 1);
    // The first attempt ends at 1 s and the second starts in that same moment, so it is due at 2
    // s. Had the call joined the ended attempt, it would be done by now with the value 1.
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->done);
    env.scheduler.advance(1s);
    EXPECT_EQ(again->value, 2);
}

TEST_F(SharedResultTest, FactoryThatThrowsBeforeReturningATaskFailsTheAttempt) {
    async::SharedResult<int> shared(false);
    // Without a co_ keyword this lambda is a plain function: the exception leaves the call itself,
    // before there is a task that could carry it.
    auto out = watch(shared.get([]() -> QCoro::Task<int> { throw std::runtime_error("no task"); }));
    EXPECT_EQ(out->errorMessage(), "no task");
    auto next = watch(shared.get(factory()));
    env.scheduler.advance(1s);
    EXPECT_EQ(next->value, 1);
}

TEST_F(SharedResultTest, EmptyFactoryIsRejected) {
    async::SharedResult<int> shared(true);
    // The missing factory is reported through the returned task, not thrown at the caller.
    auto out = watch(shared.get(nullptr));
    EXPECT_EQ(out->errorMessage(), "SharedResult::get needs a factory");
    EXPECT_FALSE(shared.hasValue());
}

// --- AsyncMutex ---

class AsyncMutexTest : public testing::Test {
protected:
    // Takes the lock, logs, holds it for `hold`, logs, releases.
    void startWorker(std::string name, std::chrono::microseconds hold) {
        async::spawn(env.ctx, [](async::AsyncMutex& m, async::Scheduler& s, std::vector<std::string>& log,
                                 std::string name, std::chrono::microseconds hold) -> QCoro::Task<void> {
            // The guard lives in the coroutine's frame, so the lock is released when the coroutine
            // ends, after the "out" line is logged.
            auto guard = co_await m.lock();
            log.push_back(name + " in");
            co_await async::sleep(s, hold);
            log.push_back(name + " out");
        }(mutex, env.scheduler, log, std::move(name), hold));
    }

    VirtualWindow env;
    async::AsyncMutex mutex;
    std::vector<std::string> log;
};

TEST_F(AsyncMutexTest, WaitersAreGrantedInRequestOrder) {
    EXPECT_FALSE(mutex.isLocked());
    // Later waiters hold for less time, so any order but FIFO would show.
    startWorker("a", 40ms);
    // The worker runs up to its first suspension inside startWorker(), so "a" holds the lock
    // before "b" asks.
    EXPECT_TRUE(mutex.isLocked());
    startWorker("b", 30ms);
    startWorker("c", 20ms);
    startWorker("d", 10ms);
    EXPECT_THAT(log, ElementsAre("a in"));

    // a holds from 0 to 40 ms, b to 70, c to 90 and d to 100. At 50 ms "e" therefore joins the
    // queue behind c and d.
    env.scheduler.advance(50ms);  // a done, b inside
    startWorker("e", 1ms);        // asks after b, c, d
    env.scheduler.advance(1s);
    EXPECT_THAT(log, ElementsAre("a in", "a out", "b in", "b out", "c in", "c out", "d in", "d out", "e in", "e out"));
    EXPECT_FALSE(mutex.isLocked());
}

TEST_F(AsyncMutexTest, FreeMutexIsTakenWithoutWaiting) {
    auto first = watch(mutex.lock());
    ASSERT_TRUE(first->done);
    EXPECT_TRUE(mutex.isLocked());
    first->value->unlock();
    EXPECT_FALSE(mutex.isLocked());
}

TEST_F(AsyncMutexTest, ReleasingTwiceHandsOverOnlyOnce) {
    auto holder = watch(mutex.lock());
    auto second = watch(mutex.lock());
    auto third = watch(mutex.lock());
    async::AsyncMutex::Guard guard = std::move(*holder->value);

    guard.unlock();
    // The guard has already given up its lock. If this call released again, "third" would get in
    // while "second" still holds.
    guard.unlock();
    env.scheduler.runUntilIdle();
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(third->done);
    EXPECT_TRUE(mutex.isLocked());

    // Move-assigning over a held guard releases what it held.
    async::AsyncMutex::Guard other;
    other = std::move(*second->value);
    other = async::AsyncMutex::Guard();
    env.scheduler.runUntilIdle();
    EXPECT_TRUE(third->done);
    third->value->unlock();
    EXPECT_FALSE(mutex.isLocked());
}

TEST_F(AsyncMutexTest, NextWaiterResumesFromTheEventLoopNotInsideUnlock) {
    auto holder = watch(mutex.lock());
    auto waiter = watch(mutex.lock());
    holder->value->unlock();
    EXPECT_FALSE(waiter->done);
    EXPECT_TRUE(mutex.isLocked());  // already handed over: nobody can barge in
    // Asks while the lock is granted to a waiter that has not resumed yet, and has to queue behind
    // it.
    auto barger = watch(mutex.lock());

    env.scheduler.runUntilIdle();
    EXPECT_TRUE(waiter->done);
    EXPECT_FALSE(barger->done);

    waiter->value->unlock();
    env.scheduler.runUntilIdle();
    EXPECT_TRUE(barger->done);
}

TEST(AsyncMutexLifetime, DestroyingAMutexReleasesItsWaitersWithAnError) {
    VirtualWindow env;
    auto mutex = std::make_unique<async::AsyncMutex>();
    auto holder = watch(mutex->lock());
    auto granted = watch(mutex->lock());
    auto queued = watch(mutex->lock());
    async::AsyncMutex::Guard guard = std::move(*holder->value);
    guard.unlock();  // hands over to `granted`, whose resumption is still pending

    // One waiter has been granted the lock without having resumed, the other is still queued. Both
    // must end with the error, or they would wait for a lock that no longer exists.
    mutex.reset();
    EXPECT_FALSE(granted->done) << "released on a later turn, not inside the destructor";
    env.scheduler.runUntilIdle();
    ASSERT_TRUE(granted->done && queued->done);
    EXPECT_EQ(granted->errorMessage(), "The lock was destroyed while waiting for it");
    EXPECT_EQ(queued->errorMessage(), "The lock was destroyed while waiting for it");
}

TEST(AsyncMutexLifetime, GuardOutlivingItsMutexReleasesNothing) {
    VirtualWindow env;
    auto mutex = std::make_unique<async::AsyncMutex>();
    auto holder = watch(mutex->lock());
    async::AsyncMutex::Guard guard = std::move(*holder->value);
    auto waiter = watch(mutex->lock());
    mutex.reset();
    // The guard has no lock left to hand on, so the waiter still ends with the error and not with
    // a guard.
    guard.unlock();
    env.scheduler.runUntilIdle();
    ASSERT_TRUE(waiter->done);
    EXPECT_EQ(waiter->errorMessage(), "The lock was destroyed while waiting for it");
}

}  // namespace
