// A window's asynchronous work ends with its context: nothing that suspended
// inside a closed context runs again, whatever wakes it (timer, microtask,
// completer, lock), while the same wake-ups still reach other contexts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "testsupport/outcome.h"
#include "testsupport/virtual_window.h"

using namespace std::chrono_literals;
using testsupport::VirtualWindow;
using testsupport::watch;

namespace {

// Held through a shared pointer by each task and the test, so that a step can be recorded whenever
// a task happens to resume.
struct Trace {
    std::vector<std::string> steps;
};

// What each kind of wake-up looks like to a task.
enum class Wake { timer, microtask, completer, lock };

struct WakeCase {
    const char* name;
    Wake wake;
};

class ClosedContextTest : public testing::TestWithParam<WakeCase> {};

// Records one step before the await and one after it, so a task that is never woken leaves only
// its "waits" entry. signal is taken by value and still reacts to the test's complete(), as copies
// of a completer share their state.
QCoro::Task<void> waitFor(Wake wake, VirtualWindow& env, async::Completer<void> signal, async::AsyncMutex& mutex,
                          std::shared_ptr<Trace> trace, std::string who) {
    // Everything used after the await is owned by this frame or shared.
    trace->steps.push_back(who + " waits");
    switch (wake) {
        case Wake::timer: co_await async::sleep(env.scheduler, 1s); break;
        case Wake::microtask: co_await env.microtasks.yieldOnce(); break;
        case Wake::completer: co_await signal.future(); break;
        case Wake::lock: {
            // The guard is released at the end of this block, before the "resumed" step is
            // recorded.
            auto guard = co_await mutex.lock();
            (void)guard;
            break;
        }
    }
    // Also checks that the wake-up made a context current again; a bare resume from the event loop
    // would record "no context".
    trace->steps.push_back(who + " resumed in " +
                           (async::Context::current() ? "a context" : "no context"));
}

TEST_P(ClosedContextTest, TaskOfAClosedContextNeverResumesWhileAnOpenOneDoes) {
    VirtualWindow env;  // the scheduler's and microtasks' owner, and context "a"
    async::Context b(env.scheduler, env.microtasks);
    async::Completer<void> signal;
    async::AsyncMutex mutex;
    // The guard is kept outside the coroutine that takes it, so the lock stays held after that
    // coroutine ends, until the test resets the optional.
    auto holder = std::make_shared<std::optional<async::AsyncMutex::Guard>>();
    // The lock is held, so both lockers queue.
    watch([](async::AsyncMutex& m, std::shared_ptr<std::optional<async::AsyncMutex::Guard>> h) -> QCoro::Task<void> {
        h->emplace(co_await m.lock());
    }(mutex, holder));
    env.scheduler.runUntilIdle();

    auto trace = std::make_shared<Trace>();
    const Wake wake = GetParam().wake;
    async::spawn(env.ctx, [&] { return waitFor(wake, env, signal, mutex, trace, "a"); });
    async::spawn(b, [&] { return waitFor(wake, env, signal, mutex, trace, "b"); });
    // Closed after both tasks have suspended and before anything wakes them, so "a" has its first
    // step in the trace and must get no second one.
    env.ctx.close();

    // From here on each kind of wake-up is triggered, whatever the parameter: the completer, the
    // lock, the clock (2 s covers the 1 s sleep) and the queued microtasks.
    signal.complete();
    holder->reset();  // hands the lock on: "a" first, then "b"
    env.scheduler.advance(2s);
    QCoreApplication::processEvents();
    env.scheduler.runUntilIdle();

    // In the lock case this also shows that a waiter from a closed context does not keep the lock
    // from "b", which queued behind it.
    EXPECT_THAT(trace->steps, testing::ElementsAre("a waits", "b waits", "b resumed in a context"))
        << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Wakes, ClosedContextTest,
                         testing::Values(WakeCase{"timer", Wake::timer}, WakeCase{"microtask", Wake::microtask},
                                         WakeCase{"completer", Wake::completer}, WakeCase{"lock", Wake::lock}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContextLifetime, ResumedTaskRunsInsideTheContextItSuspendedIn) {
    VirtualWindow env;
    async::Context other(env.scheduler, env.microtasks);
    async::Completer<int> value;
    const async::Context* seen = nullptr;
    async::spawn(env.ctx, [&] {
        // The completer and the address of seen are parameters, not captures, because this inner
        // lambda is destroyed as soon as it has returned its task.
        return [](async::Completer<int> v, const async::Context** seen) -> QCoro::Task<void> {
            co_await v.future();
            *seen = async::Context::current();
        }(value, &seen);
    });
    {
        // Completed from another window's code.
        async::Context::Scope inOther(other);
        // The waiting task resumes inside this call, while other is current; it must see env.ctx
        // all the same.
        value.complete(1);
    }
    EXPECT_EQ(seen, &env.ctx);
    // Neither the resumed task nor the scope may leave its context behind as the current one.
    EXPECT_EQ(async::Context::current(), nullptr);
}

TEST(ContextLifetime, DestroyedContextDropsItsTimersAndReportsNothing) {
    VirtualWindow env;
    auto ctx = std::make_unique<async::Context>(env.scheduler, env.microtasks);
    auto reported = std::make_shared<int>(0);
    ctx->setUncaughtHandler([reported](std::exception_ptr) { ++*reported; });
    auto ran = std::make_shared<bool>(false);
    {
        async::Context::Scope scope(*ctx);
        // Scheduled while ctx is current, which ties the timer to ctx although the scheduler
        // belongs to env and lives longer.
        env.scheduler.callAfter(1s, [ran] { *ran = true; });
    }
    async::spawn(*ctx, [&] {
        return [](async::Scheduler& s) -> QCoro::Task<void> {
            co_await async::sleep(s, 1s);
            throw std::runtime_error("late");
        }(env.scheduler);
    });
    // Both the plain timer and the sleeping task are due at 1 s; advancing by 5 s passes that
    // point and neither may run.
    ctx.reset();
    env.scheduler.advance(5s);
    EXPECT_FALSE(*ran);
    EXPECT_EQ(*reported, 0);
}

TEST(ContextLifetime, CloseHooksRunOnceAndCanBeRemoved) {
    VirtualWindow env;
    async::Context ctx(env.scheduler, env.microtasks);
    const auto ref = async::ContextRef::of(ctx);
    int kept = 0, removed = 0;
    ref.onClose([&] { ++kept; });
    // onClose returns the handle that removeOnClose takes, so this hook is added and removed
    // before the close and its counter stays 0.
    ref.removeOnClose(ref.onClose([&] { ++removed; }));
    ctx.close();
    // The second close must not run the hooks again; kept would otherwise be 2.
    ctx.close();
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(removed, 0);
    EXPECT_FALSE(ref.usable());
    EXPECT_TRUE(ctx.alive().expired());
    // A hook added after the end never runs.
    ref.onClose([&] { ++kept; });
    EXPECT_EQ(kept, 1);
}

// --- calls into another context ---

struct CallFixture : testing::Test {
    // The caller lives in env.ctx and the answering side in owner, which is held by pointer so a
    // test can destroy or replace it in the middle of a call.
    VirtualWindow env;  // the caller: env.ctx
    std::unique_ptr<async::Context> owner = std::make_unique<async::Context>(env.scheduler, env.microtasks);
    async::Completer<int> answer;

    // Starts the call with env.ctx current, so that the wait belongs to the caller. The callee
    // throws if no context is current when it starts, and then waits for answer, which the test
    // completes when it likes.
    std::shared_ptr<testsupport::Outcome<int>> call() {
        async::Context::Scope caller(env.ctx);
        return watch(async::callIn<int>(async::ContextRef::of(*owner), [a = answer]() -> QCoro::Task<int> {
            return [](async::Completer<int> a) -> QCoro::Task<int> {
                if (!async::Context::current()) throw std::logic_error("ran outside the owner");
                co_return co_await a.future();
            }(a);
        }));
    }
};

TEST_F(CallFixture, AnswerReachesTheCaller) {
    auto out = call();
    answer.complete(7);
    // No event loop turn is needed here: the answer passes through to the caller within
    // complete().
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->value, 7);
}

TEST_F(CallFixture, OwnerClosingMidCallFailsTheCallOnALaterTurn) {
    auto out = call();
    // The call is pending at this point. Its failure is only queued, so it takes the
    // processEvents() below before the caller sees it.
    owner.reset();
    EXPECT_FALSE(out->done) << "the caller must not run inside the owner's teardown";
    QCoreApplication::processEvents();
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->errorMessage(), "The window that was to answer this call has closed");
    answer.complete(7);  // the owner's task stays suspended: nothing happens
}

TEST_F(CallFixture, ClosedOwnerFailsAtOnceAndClosedCallerHearsNothing) {
    owner->close();
    auto refused = call();
    QCoreApplication::processEvents();
    ASSERT_TRUE(refused->done);
    EXPECT_EQ(refused->errorMessage(), "The window that was to answer this call has closed");

    auto fresh = std::make_unique<async::Context>(env.scheduler, env.microtasks);
    // Puts an open owner in place, so in the second half the caller is the only closed side.
    owner = std::move(fresh);
    bool resumed = false;
    {
        async::Context::Scope caller(env.ctx);
        // The returned task is dropped on purpose of the test: the coroutine goes on by itself and
        // reports through the pointer.
        [](async::ContextRef to, async::Completer<int> a, bool* resumed) -> QCoro::Task<void> {
            co_await async::callIn<int>(to, [a] { return a.future(); });
            *resumed = true;
        }(async::ContextRef::of(*owner), answer, &resumed);
    }
    env.ctx.close();
    // The owner is open and does answer, but the caller's context is closed, so the line after its
    // await must not run.
    answer.complete(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(resumed);
}

}  // namespace
