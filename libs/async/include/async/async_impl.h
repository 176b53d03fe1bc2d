#pragma once
// Template part of async.h: Completer, SharedResult, withTimeout, callIn.
// Included at the end of async.h; not meant to be included on its own.

namespace async {

namespace detail {

// Suspends until a Completer's state is settled; resumption happens inside
// complete()/completeError(), inside the context the waiter suspended in (a
// waiter whose context has ended stays suspended). Holds a plain pointer on purpose: the awaiting
// coroutine keeps the state alive, and GCC 12 destroys a brace-initialised
// awaiter temporary twice when it has a non-trivial destructor.
template <typename State>
struct SettledAwaiter {
    State* state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.emplace_back(h); }
    void await_resume() const noexcept {}
};

template <typename State>
void resumeWaiters(State& s) {
    auto waiters = std::move(s.waiters);
    s.waiters.clear();
    for (const auto& resume : waiters) resume();
}

template <typename T>
struct CompleterState {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<Resumption> waiters;
};

template <>
struct CompleterState<void> {
    bool done = false;
    std::exception_ptr error;
    std::vector<Resumption> waiters;
};

// Runs fn on a later turn of the Qt event loop (dropped without a loop).
// Callable from any thread.
void postToEventLoop(std::function<void()> fn);
// Runs fn on a thread of the process's pool.
void startOnPool(std::function<void()> fn);

[[noreturn]] inline void throwAlreadyCompleted() {
    throw std::logic_error("Completer is already completed");
}

// How a piece of work ended: its value (true for void) or its error.
template <typename T>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

// Runs fn and keeps how it ended; never throws.
template <typename T, typename F>
Outcome<T> outcomeOfCall(F& fn) {
    Outcome<T> out;
    try {
        if constexpr (std::is_void_v<T>) {
            fn();
            out.value.emplace(true);
        } else {
            out.value.emplace(fn());
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    return out;
}

}  // namespace detail

template <typename T>
class Completer {
public:
    Completer() : s_(std::make_shared<detail::CompleterState<T>>()) {}

    // Throws std::logic_error when already completed. Waiters resume inside
    // this call, in the order they started waiting.
    void complete(T value) {
        if (s_->done) detail::throwAlreadyCompleted();
        auto s = s_;  // a waiter may destroy this Completer
        s->value.emplace(std::move(value));
        s->done = true;
        detail::resumeWaiters(*s);
    }
    void completeError(std::exception_ptr error) {
        if (s_->done) detail::throwAlreadyCompleted();
        if (!error) throw std::invalid_argument("Completer::completeError needs an exception");
        auto s = s_;
        s->error = std::move(error);
        s->done = true;
        detail::resumeWaiters(*s);
    }
    bool isCompleted() const { return s_->done; }

    // Every awaiter gets its own copy of the value (or the error).
    QCoro::Task<T> future() const {
        auto s = s_;
        co_await detail::SettledAwaiter<detail::CompleterState<T>>{s.get()};
        if (s->error) std::rethrow_exception(s->error);
        co_return T(*s->value);
    }

private:
    std::shared_ptr<detail::CompleterState<T>> s_;
};

template <>
class Completer<void> {
public:
    Completer() : s_(std::make_shared<detail::CompleterState<void>>()) {}

    void complete() {
        if (s_->done) detail::throwAlreadyCompleted();
        auto s = s_;
        s->done = true;
        detail::resumeWaiters(*s);
    }
    void completeError(std::exception_ptr error) {
        if (s_->done) detail::throwAlreadyCompleted();
        if (!error) throw std::invalid_argument("Completer::completeError needs an exception");
        auto s = s_;
        s->error = std::move(error);
        s->done = true;
        detail::resumeWaiters(*s);
    }
    bool isCompleted() const { return s_->done; }

    QCoro::Task<void> future() const {
        auto s = s_;
        co_await detail::SettledAwaiter<detail::CompleterState<void>>{s.get()};
        if (s->error) std::rethrow_exception(s->error);
    }

private:
    std::shared_ptr<detail::CompleterState<void>> s_;
};

namespace detail {

// Awaits task and keeps how it ended; never throws.
template <typename T>
QCoro::Task<Outcome<T>> outcomeOf(QCoro::Task<T> task) {
    Outcome<T> out;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out.value.emplace(true);
        } else {
            out.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out.error = std::current_exception();
    }
    co_return out;
}

// Settles result with the outcome, unless something settled it first.
template <typename T>
void settle(Completer<T>& result, Outcome<T> out) {
    if (result.isCompleted()) return;
    if (out.error) {
        result.completeError(out.error);
    } else if constexpr (std::is_void_v<T>) {
        result.complete();
    } else {
        result.complete(std::move(*out.value));
    }
}

}  // namespace detail

template <typename T>
class SharedResult {
public:
    explicit SharedResult(bool cacheFailure) : s_(std::make_shared<State>()) {
        s_->keep = cacheFailure ? Keep::outcome : Keep::value;
    }
    explicit SharedResult(SingleFlight) : s_(std::make_shared<State>()) { s_->keep = Keep::nothing; }

    // The first call (or the first after reset() or an uncached failure)
    // starts factory(); every caller meanwhile shares that attempt.
    QCoro::Task<T> get(std::function<QCoro::Task<T>()> factory) {
        if (!factory) throw std::invalid_argument("SharedResult::get needs a factory");
        auto s = s_;
        auto attempt = s->current;
        if (!attempt) {
            attempt = std::make_shared<Attempt>();
            s->current = attempt;
            // May settle (and, uncached, forget) the attempt before returning.
            run(s, attempt, std::move(factory));
        }
        co_return co_await attempt->completer.future();
    }

    // Awaits the attempt under way, or the result kept; throws
    // std::logic_error when there is neither (see isPending()).
    QCoro::Task<T> join() {
        auto attempt = s_->current;
        if (!attempt) throw std::logic_error("SharedResult::join has no attempt to join");
        co_return co_await attempt->completer.future();
    }

    // Forgets the result; the next get() starts a new attempt. Callers already
    // waiting on a pending attempt still receive its result.
    void reset() { s_->current.reset(); }

    bool hasValue() const { return s_->current && s_->current->succeeded; }
    // An attempt is under way.
    bool isPending() const { return s_->current && !s_->current->completer.isCompleted(); }

private:
    struct Attempt {
        Completer<T> completer;
        bool succeeded = false;
    };
    // What stays of a settled attempt for later callers.
    enum class Keep { outcome, value, nothing };
    struct State {
        Keep keep = Keep::outcome;
        std::shared_ptr<Attempt> current;
    };

    static QCoro::Task<void> run(std::shared_ptr<State> s, std::shared_ptr<Attempt> attempt,
                                 std::function<QCoro::Task<T>()> factory) {
        detail::Outcome<T> out;
        try {
            auto work = detail::outcomeOf(factory());  // a factory may throw before making its task
            out = co_await std::move(work);
        } catch (...) {
            out.error = std::current_exception();
        }
        if (!out.error) attempt->succeeded = true;
        // Forget first, so a waiter that calls again starts a fresh attempt.
        const bool forget = s->keep == Keep::nothing || (out.error && s->keep == Keep::value);
        if (forget && s->current == attempt) s->current.reset();
        detail::settle(attempt->completer, std::move(out));
    }

    std::shared_ptr<State> s_;
};

template <typename T>
QCoro::Task<T> withTimeout(Scheduler& s, QCoro::Task<T> task, Micros d) {
    Completer<T> result;
    // Whichever settles first wins; the other side finds the completer done
    // and drops its outcome.
    const TimerId timer = s.callAfter(d, [result, d]() mutable {
        if (!result.isCompleted()) result.completeError(std::make_exception_ptr(TimeoutError(d)));
    });
    // The inner task may finish after the scheduler is gone (window closing).
    std::weak_ptr<void> schedulerAlive = s.alive_.weak();
    [](QCoro::Task<T> inner, Completer<T> result, Scheduler* s, std::weak_ptr<void> schedulerAlive,
       TimerId timer) -> QCoro::Task<void> {
        auto work = detail::outcomeOf(std::move(inner));
        detail::Outcome<T> out = co_await std::move(work);
        if (result.isCompleted()) co_return;  // timed out already: drop it
        if (stillAlive(schedulerAlive)) s->cancel(timer);
        detail::settle(result, std::move(out));
    }(std::move(task), result, &s, std::move(schedulerAlive), timer);
    co_return co_await result.future();
}

template <typename T>
QCoro::Task<T> callIn(ContextRef owner, std::function<QCoro::Task<T>()> make) {
    Completer<T> result;
    if (!owner.usable()) throw ContextClosedError();
    // The owner's end fails the call from the event loop: the caller must not
    // run inside the owner's teardown.
    const std::uint64_t hook = owner.onClose([result]() mutable {
        detail::postToEventLoop([result]() mutable {
            if (!result.isCompleted()) result.completeError(std::make_exception_ptr(ContextClosedError()));
        });
    });
    owner.run([&] {
        [](std::function<QCoro::Task<T>()> make, Completer<T> result, ContextRef owner,
           std::uint64_t hook) -> QCoro::Task<void> {
            detail::Outcome<T> out;
            try {
                // Made before the await: GCC 12 mishandles temporaries inside co_await.
                auto work = detail::outcomeOf(make());
                out = co_await std::move(work);
            } catch (...) {
                out.error = std::current_exception();  // make() threw before making its task
            }
            owner.removeOnClose(hook);
            detail::settle(result, std::move(out));
        }(std::move(make), result, owner, hook);
    });
    co_return co_await result.future();
}

template <typename T>
QCoro::Task<T> runOffThread(std::function<T()> work) {
    Completer<T> result;
    detail::startOnPool([work = std::move(work), result]() mutable {
        detail::Outcome<T> out = detail::outcomeOfCall<T>(work);
        // The completer is touched on the event loop's thread only.
        detail::postToEventLoop(
            [result, out = std::move(out)]() mutable { detail::settle(result, std::move(out)); });
    });
    co_return co_await result.future();
}

}  // namespace async
