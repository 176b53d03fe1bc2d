#pragma once
// Asynchronous building blocks shared by every window. Everything runs on the
// GUI thread; nothing here is thread-safe.
//
// Contract (implementation in libs/async/src):
//  - Clock: wall time in microseconds since the epoch, and a steady time.
//  - Scheduler: one-shot callbacks after a delay; production on Qt timers,
//    tests on virtual time (VirtualScheduler::advance runs due callbacks in
//    order, draining microtasks and posted Qt events between them).
//  - MicrotaskQueue: callbacks that run before the next timer callback of
//    the scheduler ("yield once").
//  - Context: what one window's asynchronous code needs (scheduler, microtasks,
//    uncaught-error path). spawn() routes an escaping exception there.
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace async {

using Micros = std::chrono::microseconds;

class Clock {
public:
    virtual ~Clock() = default;
    // Wall time, microseconds since the Unix epoch.
    virtual std::int64_t nowMicros() const = 0;
    // Monotonic time in microseconds from an arbitrary origin.
    virtual std::int64_t steadyMicros() const = 0;
};

using TimerId = std::uint64_t;

class Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual const Clock& clock() const = 0;
    // Runs fn once after delay (negative delays count as zero). Never runs fn
    // synchronously inside this call.
    virtual TimerId callAfter(Micros delay, std::function<void()> fn) = 0;
    // Cancels a pending callback; unknown or already-run ids are ignored.
    virtual void cancel(TimerId id) = 0;

private:
    // withTimeout() cancels its timer after an await: it checks this first.
    template <typename T>
    friend QCoro::Task<T> withTimeout(Scheduler& s, QCoro::Task<T> task, Micros d);
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Qt timers + the system clocks.
std::unique_ptr<Scheduler> makeRealScheduler();

class MicrotaskQueue;

// Virtual time for tests: time moves only in advance()/runFor().
class VirtualScheduler final : public Scheduler {
public:
    explicit VirtualScheduler(std::int64_t startWallMicros = 1'700'000'000'000'000);
    ~VirtualScheduler() override;
    const Clock& clock() const override;
    TimerId callAfter(Micros delay, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward by d, firing every callback that falls due, in time
    // order (ties in scheduling order). Before each callback and at the end it
    // drains the attached microtask queue and the Qt event queue.
    void advance(Micros d);
    // Fires everything that is due now (zero-delay callbacks) and drains.
    void runUntilIdle();
    // Sets the wall time without firing anything (steady time is unchanged).
    void setWallMicros(std::int64_t wall);
    std::size_t pendingCount() const;
    // Microtasks to drain between callbacks (may be null).
    void attachMicrotasks(MicrotaskQueue* q);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

class MicrotaskQueue {
public:
    MicrotaskQueue();
    ~MicrotaskQueue();
    MicrotaskQueue(const MicrotaskQueue&) = delete;
    MicrotaskQueue& operator=(const MicrotaskQueue&) = delete;
    // Queues fn; the queue drains itself from the Qt event loop, and a
    // VirtualScheduler drains it before each callback.
    void post(std::function<void()> fn);
    // Runs queued callbacks (and the ones they queue) until empty.
    void drain();
    bool empty() const;

    // co_await queue.yieldOnce(): resumes from the queue.
    struct YieldAwaitable {
        MicrotaskQueue* q;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}
    };
    YieldAwaitable yieldOnce() { return YieldAwaitable{this}; }

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

using UncaughtHandler = std::function<void(std::exception_ptr)>;

// One window's asynchronous environment.
class Context {
public:
    Context(Scheduler& scheduler, MicrotaskQueue& microtasks);
    Scheduler& scheduler() const { return *scheduler_; }
    const Clock& clock() const { return scheduler_->clock(); }
    MicrotaskQueue& microtasks() const { return *microtasks_; }
    void setUncaughtHandler(UncaughtHandler h);
    // Hands an error to the uncaught-error path (never throws).
    void reportUncaught(std::exception_ptr e) const;
    // Shared liveness token: expires when the context is destroyed.
    std::weak_ptr<void> alive() const { return alive_; }

private:
    // spawn() keeps the handler (not the context) for errors that arrive late.
    friend void spawn(const Context& ctx, QCoro::Task<void> task);
    Scheduler* scheduler_;
    MicrotaskQueue* microtasks_;
    std::shared_ptr<UncaughtHandler> handler_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// A liveness token: false once the owner it stands for is gone. An empty
// token that was never set counts as alive (its owner promised to outlive
// every use).
inline bool stillAlive(const std::weak_ptr<void>& token) {
    const std::weak_ptr<void> empty;
    const bool neverSet = !token.owner_before(empty) && !empty.owner_before(token);
    return neverSet || !token.expired();
}

// Starts task without waiting for it; an escaping exception goes to the
// context's uncaught-error path (if the context still exists).
void spawn(const Context& ctx, QCoro::Task<void> task);
template <typename T>
void spawn(const Context& ctx, QCoro::Task<T> task) {
    spawn(ctx, [](QCoro::Task<T> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task)));
}

// Awaitable delay on the scheduler.
QCoro::Task<void> sleep(Scheduler& s, Micros d);

class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(Micros limit);
    Micros limit() const { return limit_; }

private:
    Micros limit_;
};

// Completes with task's result, or throws TimeoutError after d. The task is
// not cancelled: it keeps running and its late result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(Scheduler& s, QCoro::Task<T> task, Micros d);

// A one-shot result that any number of coroutines may await (a Dart-like
// completer). Copies share one state.
template <typename T>
class Completer;

// Runs a factory once and shares its pending or finished result with every
// caller. With cacheFailure=false a failed attempt is forgotten, so the next
// get() starts a new one.
template <typename T>
class SharedResult;

// First-in-first-out asynchronous lock.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* m) : m_(m), mutexAlive_(m ? m->alive_ : nullptr) {}
        Guard(Guard&& o) noexcept
            : m_(std::exchange(o.m_, nullptr)), mutexAlive_(std::move(o.mutexAlive_)) {}
        Guard& operator=(Guard&& o) noexcept;
        ~Guard() { unlock(); }
        // Releases the lock once; later calls do nothing. A guard that outlives
        // its mutex releases nothing.
        void unlock();

    private:
        AsyncMutex* m_ = nullptr;
        std::weak_ptr<void> mutexAlive_;
    };

    AsyncMutex();
    ~AsyncMutex();
    // Waiters are granted in request order. Releasing hands the lock straight
    // to the next waiter (nobody can barge in between); that waiter resumes
    // from the Qt event loop (a queued call), not inside the unlocker's stack.
    // Waiters still queued when the mutex is destroyed are never resumed.
    QCoro::Task<Guard> lock();
    bool isLocked() const;

private:
    friend class Guard;
    void release();
    struct Impl;
    std::unique_ptr<Impl> d_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace async

#include "async_impl.h"  // templates: Completer, SharedResult, withTimeout
