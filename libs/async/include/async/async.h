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
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/life_token.h"  // LifeToken, stillAlive, WeakHandle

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
    LifeToken alive_;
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

namespace detail {
struct ContextState;
}

// Thrown into a caller whose call ran in another window's context when that
// context ended before answering.
class ContextClosedError : public std::runtime_error {
public:
    ContextClosedError();
};

// One window's asynchronous environment. Its work ends with it: once the
// context is closed (or destroyed) no coroutine that suspended inside it is
// resumed, and no scheduler or microtask callback queued from inside it runs.
// Code is "inside" a context while a Scope for it lives on the stack, and a
// coroutine resumed by the awaitables of this library runs inside the context
// it suspended in. Frames of tasks that can no longer resume are left
// suspended; nothing of them runs again.
class Context {
public:
    Context(Scheduler& scheduler, MicrotaskQueue& microtasks);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Scheduler& scheduler() const { return *scheduler_; }
    const Clock& clock() const { return scheduler_->clock(); }
    MicrotaskQueue& microtasks() const { return *microtasks_; }
    void setUncaughtHandler(UncaughtHandler h);
    // Hands an error to the uncaught-error path (never throws).
    void reportUncaught(std::exception_ptr e) const;
    // Shared liveness token: expires when the context is closed or destroyed.
    std::weak_ptr<void> alive() const { return alive_.weak(); }

    // Ends the context's work (idempotent). The owner calls it first thing in
    // its own destruction, while everything the tasks used still exists.
    void close();
    bool isClosed() const;

    // Marks the code on this stack as running inside ctx.
    class Scope {
    public:
        explicit Scope(const Context& ctx);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        detail::ContextState* previous_;
    };

    // The context the running code is inside; null outside every context.
    static const Context* current();

private:
    friend struct detail::ContextState;
    friend class ContextRef;
    friend void spawn(const Context& ctx, QCoro::Task<void> task);
    Scheduler* scheduler_;
    MicrotaskQueue* microtasks_;
    std::shared_ptr<UncaughtHandler> handler_;
    LifeToken alive_;
    std::shared_ptr<detail::ContextState> state_;
};

// A weak reference to a context, or to none. Taken by the awaitables of this
// library when a coroutine suspends, and by whoever keeps a callback of a
// context's code for later.
class ContextRef {
public:
    ContextRef() = default;
    // The context the running code is inside (possibly none).
    static ContextRef current();
    static ContextRef of(const Context& ctx);

    // True when no context was taken, or the one taken is still open.
    bool usable() const;
    // The referenced context while it is open; null otherwise.
    const Context* context() const;
    // Runs fn inside the referenced context; returns false without running it
    // when that context has ended.
    bool run(const std::function<void()>& fn) const;
    // Runs fn when the referenced context ends (never when none was taken);
    // the returned id removes it. Hooks run after the context stops
    // resuming work, before its owner is torn down.
    std::uint64_t onClose(std::function<void()> fn) const;
    void removeOnClose(std::uint64_t id) const;

private:
    std::weak_ptr<detail::ContextState> state_;
    bool taken_ = false;
};

// Resumes h later inside the context current at construction; a resumption
// whose context has ended does nothing.
class Resumption {
public:
    Resumption() = default;
    explicit Resumption(std::coroutine_handle<> h) : h_(h), owner_(ContextRef::current()) {}
    void operator()() const;
    bool usable() const { return owner_.usable(); }

private:
    std::coroutine_handle<> h_;
    ContextRef owner_;
};

// Wraps fn so that it runs inside the context current now, and not at all
// once that context has ended.
std::function<void()> bindToCurrent(std::function<void()> fn);

// Starts task without waiting for it; an escaping exception goes to the
// context's uncaught-error path (while the context is open). The task must
// have been created inside ctx (from ctx's own code or under a Scope): a
// task starts at once, and its first suspension decides where it resumes.
void spawn(const Context& ctx, QCoro::Task<void> task);
template <typename T>
void spawn(const Context& ctx, QCoro::Task<T> task) {
    spawn(ctx, [](QCoro::Task<T> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task)));
}
// Creates the task inside ctx and spawns it: the form for code that is not
// already running inside ctx (an entry from Qt, another window, a test).
template <typename F>
    requires std::is_invocable_v<F&>
void spawn(const Context& ctx, F&& makeTask) {
    Context::Scope scope(ctx);
    spawn(ctx, std::forward<F>(makeTask)());
}

// Runs work on a worker thread of the process's pool and resumes the caller
// on the event loop (inside its context) with the result or the error. For
// blocking I/O that must stay off a window's thread; work must not touch the
// caller's objects.
template <typename T>
QCoro::Task<T> runOffThread(std::function<T()> work);

// Runs make() inside owner and awaits its result from the calling context.
// When owner ends before answering, the caller gets ContextClosedError (on a
// later turn of the event loop, never inside the owner's teardown).
template <typename T>
QCoro::Task<T> callIn(ContextRef owner, std::function<QCoro::Task<T>()> make);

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
// get() starts a new one. Made with singleFlight, every settled attempt is
// forgotten: callers share only the attempt under way ("join the close
// already in flight"), and a call after it starts a new one.
template <typename T>
class SharedResult;
struct SingleFlight {};
inline constexpr SingleFlight singleFlight{};

// First-in-first-out asynchronous lock.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* m) : m_(m), mutexAlive_(m ? m->alive_.weak() : std::weak_ptr<void>()) {}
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
    // Waiters still queued when the mutex is destroyed are released on a later
    // turn with an error ("The lock was destroyed while waiting for it").
    QCoro::Task<Guard> lock();
    bool isLocked() const;

private:
    friend class Guard;
    void release();
    struct Impl;
    std::unique_ptr<Impl> d_;
    LifeToken alive_;
};

}  // namespace async

#include "async_impl.h"  // templates: Completer, SharedResult, withTimeout
