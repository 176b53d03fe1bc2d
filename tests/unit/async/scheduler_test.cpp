/*
 * Tests the virtual scheduler, the microtask queue and the real scheduler. The virtual tests
 * schedule callbacks that write to a log and then move the clock by hand, so both the order and
 * the exact microsecond of each firing can be compared. The microtask tests drain the queue
 * directly or let the Qt event loop do it. The real scheduler runs on actual time, so its tests
 * wait for a condition with waitUntil and check the clocks only loosely.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>

#include <string>
#include <vector>

#include "testsupport/virtual_window.h"
#include "testsupport/test_main.h"

using namespace std::chrono_literals;
using testsupport::VirtualWindow;
using testing::ElementsAre;

namespace {

class VirtualSchedulerTest : public testing::Test {
protected:
    VirtualWindow env;
    // Refers into env, so env must stay declared before it.
    async::VirtualScheduler& sched = env.scheduler;
    std::vector<std::string> log;
};

TEST_F(VirtualSchedulerTest, ThirtySecondTimerFiresOnlyWhenVirtualTimeReachesIt) {
    const auto wall0 = sched.clock().nowMicros();
    const auto steady0 = sched.clock().steadyMicros();
    // -1 stands for "not fired"; the callback overwrites it with the steady time it sees.
    std::int64_t firedAtSteady = -1;
    sched.callAfter(30s, [&] { firedAtSteady = sched.clock().steadyMicros(); });

    // Stops at 29,999,999 us, one microsecond early, so a timer that rounds its due time down
    // would be caught.
    sched.advance(30s - 1us);
    EXPECT_EQ(firedAtSteady, -1);
    EXPECT_EQ(sched.pendingCount(), 1u);

    sched.advance(1us);
    // The callback must read the due time itself from the clock, since code running in a timer
    // relies on what the clock says then.
    EXPECT_EQ(firedAtSteady, steady0 + 30'000'000);
    EXPECT_EQ(sched.pendingCount(), 0u);
    EXPECT_EQ(sched.clock().nowMicros(), wall0 + 30'000'000);
    EXPECT_EQ(sched.clock().steadyMicros(), steady0 + 30'000'000);
}

TEST_F(VirtualSchedulerTest, CancelledTimerNeverFires) {
    bool cancelledFired = false;
    bool otherFired = false;
    const auto id = sched.callAfter(30s, [&] { cancelledFired = true; });
    const auto other = sched.callAfter(30s, [&] { otherFired = true; });
    sched.cancel(id);
    // Cancelling takes the timer out of the count at once, not only when its time comes.
    EXPECT_EQ(sched.pendingCount(), 1u);

    sched.advance(1min);
    EXPECT_FALSE(cancelledFired);
    EXPECT_TRUE(otherFired);
    // Unknown and already-run ids are ignored.
    sched.cancel(other);
    sched.cancel(12345);
    EXPECT_EQ(sched.pendingCount(), 0u);
}

TEST_F(VirtualSchedulerTest, FiresInTimeOrderWithTiesInSchedulingOrder) {
    const auto t0 = sched.clock().steadyMicros();
    auto record = [&](std::string name) {
        // name is copied because the parameter is gone by the time the callback runs; the log,
        // clock and t0 outlive it and are captured by reference.
        return [&, name] { log.push_back(name + "@" + std::to_string(sched.clock().steadyMicros() - t0)); };
    };
    sched.callAfter(20ms, record("c"));
    sched.callAfter(10ms, record("a"));
    sched.callAfter(10ms, record("b"));
    sched.callAfter(-5ms, record("neg"));  // counts as zero
    sched.callAfter(0ms, record("zero"));

    sched.advance(1s);
    // -5 ms is treated as 0, so "neg" ties with "zero" and goes first because it was scheduled
    // first. In the same way "a" precedes "b" at 10,000 us, and "c" comes last although it was
    // scheduled before them.
    EXPECT_THAT(log, ElementsAre("neg@0", "zero@0", "a@10000", "b@10000", "c@20000"));
}

TEST_F(VirtualSchedulerTest, ZeroDelayNeverRunsInsideCallAfter) {
    bool fired = false;
    sched.callAfter(0ms, [&] { fired = true; });
    // Callers may count on callAfter returning before the callback runs, even when there is no
    // delay.
    EXPECT_FALSE(fired);
    sched.runUntilIdle();
    EXPECT_TRUE(fired);
}

TEST_F(VirtualSchedulerTest, CallbacksScheduledDuringAdvanceFireWhenDueInsideTheWindow) {
    const auto t0 = sched.clock().steadyMicros();
    sched.callAfter(10ms, [&] {
        log.push_back("first");
        // Delays count from the callback's own time: 10 ms + 5 ms gives 15,000 us, inside the 50
        // ms advance, while "late" falls due at 110 ms and stays pending.
        sched.callAfter(5ms, [&] { log.push_back("inner@" + std::to_string(sched.clock().steadyMicros() - t0)); });
        sched.callAfter(100ms, [&] { log.push_back("late"); });
    });

    sched.advance(50ms);
    EXPECT_THAT(log, ElementsAre("first", "inner@15000"));
    EXPECT_EQ(sched.pendingCount(), 1u);
    // The clock ends at the full 50 ms and not at the last callback, which ran at 15 ms.
    EXPECT_EQ(sched.clock().steadyMicros() - t0, 50'000);
}

TEST_F(VirtualSchedulerTest, MicrotasksAndQueuedQtWorkRunBeforeTheNextCallback) {
    // Due at the same instant as "second". The microtask and the queued Qt call each add another
    // of their kind, and all four must run before "second" does.
    sched.callAfter(10ms, [&] {
        log.push_back("first");
        env.microtasks.post([&] {
            log.push_back("microtask");
            env.microtasks.post([&] { log.push_back("nested microtask"); });
        });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&] {
                log.push_back("queued");
                QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { log.push_back("queued again"); },
                                          Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    });
    sched.callAfter(10ms, [&] { log.push_back("second"); });

    sched.advance(10ms);
    // Stops the test on a wrong size, because the range below leaves out the first and last
    // entries and needs both to exist.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log.front(), "first");
    EXPECT_EQ(log.back(), "second");
    // Only the place between the two callbacks is fixed; how microtasks and Qt events mix is left
    // open.
    EXPECT_THAT(std::vector<std::string>(log.begin() + 1, log.end() - 1),
                testing::UnorderedElementsAre("microtask", "nested microtask", "queued", "queued again"));
}

TEST_F(VirtualSchedulerTest, SetWallMicrosMovesOnlyTheWallClock) {
    bool fired = false;
    sched.callAfter(1ms, [&] { fired = true; });
    const auto steady = sched.clock().steadyMicros();

    // Changing the wall time must not make a timer due, as timers follow the steady clock.
    sched.setWallMicros(42);
    EXPECT_EQ(sched.clock().nowMicros(), 42);
    EXPECT_EQ(sched.clock().steadyMicros(), steady);
    EXPECT_FALSE(fired);

    sched.advance(1ms);
    EXPECT_TRUE(fired);
    // Advancing moves the wall clock on from the value that was set: 42 us plus 1 ms is 1042 us.
    EXPECT_EQ(sched.clock().nowMicros(), 42 + 1000);
}

TEST(VirtualSchedulerStart, WallClockStartsWhereAsked) {
    async::VirtualScheduler sched(1'234'567);
    EXPECT_EQ(sched.clock().nowMicros(), 1'234'567);
}

// --- microtasks ---

class MicrotaskTest : public VirtualSchedulerTest {};

TEST_F(MicrotaskTest, DrainRunsTasksQueuedWhileDraining) {
    auto& q = env.microtasks;
    q.post([&] {
        log.push_back("a");
        // Posted while "a" is running, so it lines up behind "b", and the same drain() still has
        // to reach it.
        q.post([&] { log.push_back("c"); });
    });
    q.post([&] { log.push_back("b"); });
    EXPECT_FALSE(q.empty());

    q.drain();
    EXPECT_THAT(log, ElementsAre("a", "b", "c"));
    EXPECT_TRUE(q.empty());
}

TEST_F(MicrotaskTest, YieldingCoroutineResumesAfterWorkQueuedBeforeIt) {
    auto& q = env.microtasks;
    q.post([&] { log.push_back("queued before"); });
    // Starts at once and runs up to the yield. The task is kept in a variable so the test can ask
    // at the end whether it has finished.
    auto task = [](async::MicrotaskQueue& q, std::vector<std::string>& log) -> QCoro::Task<void> {
        log.push_back("coroutine starts");
        co_await q.yieldOnce();
        log.push_back("coroutine resumes");
    }(q, log);
    // The coroutine queued its resumption when it yielded, so this entry goes behind it.
    q.post([&] { log.push_back("queued after"); });
    EXPECT_THAT(log, ElementsAre("coroutine starts"));

    q.drain();
    EXPECT_THAT(log, ElementsAre("coroutine starts", "queued before", "coroutine resumes", "queued after"));
    EXPECT_TRUE(task.isReady());
}

TEST_F(MicrotaskTest, QueueDrainsItselfFromTheQtEventLoop) {
    auto& q = env.microtasks;
    q.post([&] { log.push_back("a"); });
    q.post([&] { throw std::runtime_error("microtask failure"); });
    // Nothing here calls drain(); the posts alone must get the event loop to empty the queue.
    q.post([&] { log.push_back("b"); });

    // A throwing microtask is logged and does not stop the ones after it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.size() == 2; }));
    EXPECT_THAT(log, ElementsAre("a", "b"));
    EXPECT_TRUE(q.empty());

    // A later non-empty period gets drained again.
    q.post([&] { log.push_back("c"); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return log.size() == 3; }));
}

TEST(MicrotaskQueueErrors, PostingAnEmptyCallbackIsRejected) {
    async::MicrotaskQueue q;
    // Rejected when posted, where the caller can still be found, and the queue is left unchanged.
    EXPECT_THROW(q.post({}), std::invalid_argument);
    EXPECT_TRUE(q.empty());
}

// --- real scheduler ---

TEST(RealScheduler, FiresShortTimerAndSkipsCancelledOne) {
    auto sched = async::makeRealScheduler();
    bool cancelledFired = false;
    bool fired = false;
    // Due well before the 20 ms timer, so once that one has fired, the cancelled callback has had
    // its chance to run.
    const auto id = sched->callAfter(1ms, [&] { cancelledFired = true; });
    sched->callAfter(20ms, [&] { fired = true; });
    sched->cancel(id);

    EXPECT_FALSE(fired);  // never synchronous
    ASSERT_TRUE(testsupport::waitUntil([&] { return fired; }));
    EXPECT_FALSE(cancelledFired);
}

TEST(RealScheduler, ClocksAreInMicroseconds) {
    auto sched = async::makeRealScheduler();
    // Qt gives milliseconds, hence the factor 1000 in the comparison; the tolerance of 60e6 us is
    // one minute.
    const auto wallMs = QDateTime::currentMSecsSinceEpoch();
    // Same instant within a minute, in microseconds.
    EXPECT_NEAR(static_cast<double>(sched->clock().nowMicros()), static_cast<double>(wallMs) * 1000.0, 60e6);
    const auto s1 = sched->clock().steadyMicros();
    // Two reads may fall in the same microsecond, so equal values are allowed; only going
    // backwards is an error.
    EXPECT_GE(sched->clock().steadyMicros(), s1);
}

TEST(RealScheduler, DestroyingTheSchedulerDropsPendingCallbacks) {
    bool fired = false;
    auto sched = async::makeRealScheduler();
    sched->callAfter(0ms, [&] { fired = true; });
    sched.reset();
    // A second scheduler keeps the event loop turning for at least 5 ms after the first is gone,
    // long enough for a leftover zero-delay callback to show itself.
    auto other = async::makeRealScheduler();
    bool sentinel = false;
    other->callAfter(5ms, [&] { sentinel = true; });
    ASSERT_TRUE(testsupport::waitUntil([&] { return sentinel; }));
    EXPECT_FALSE(fired);
}

}  // namespace
