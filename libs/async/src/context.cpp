/*
 * Tracks which context the running code belongs to, and runs bound callbacks and coroutine
 * resumptions inside it, or not at all once it has closed. A thread-local pointer names the
 * current state; a ContextRef takes a weak reference to it, and run() later locks that state,
 * makes it current for the call and then puts the previous one back. Closing marks the state
 * first, then ends the liveness token, then runs the close hooks. Uncaught errors go to the
 * context's handler, or to the log when none is set.
 */
#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <QtDebug>

#include <map>

#include "async/async.h"
#include "async/broadcast.h"

namespace async {
namespace {

// An exception_ptr gives no direct access to its exception, so it is rethrown here to read the
// text. e must not be null.
QByteArray describe(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QByteArray(ex.what());
    } catch (...) {
        return QByteArrayLiteral("unknown exception");
    }
}

// Never throws: a handler that throws is itself reported to the log.
void report(const UncaughtHandler& handler, std::exception_ptr e) {
    if (!e) return;
    if (!handler) {
        qWarning("async: uncaught exception: %s", describe(e).constData());
        return;
    }
    try {
        handler(e);
    } catch (...) {
        qWarning("async: uncaught-error handler threw: %s (while reporting: %s)",
                 describe(std::current_exception()).constData(), describe(e).constData());
    }
}

// Holds the handler by shared_ptr in the coroutine frame, so reporting does not depend on the
// Context object still existing.
QCoro::Task<void> runDetached(QCoro::Task<void> task, std::weak_ptr<void> alive,
                              std::shared_ptr<UncaughtHandler> handler) {
    try {
        co_await std::move(task);
    } catch (...) {
        if (async::stillAlive(alive)) report(*handler, std::current_exception());
    }
}

// Whole milliseconds print without decimals: 2000 us gives "2 ms", while 1500 us leaves a
// remainder of 500 and gives "1.500 ms".
QString formatLimit(Micros limit) {
    const auto us = limit.count();
    if (us % 1000 == 0) return QStringLiteral("Timed out after %1 ms").arg(us / 1000);
    return QStringLiteral("Timed out after %1 ms").arg(static_cast<double>(us) / 1000.0, 0, 'f', 3);
}

}  // namespace

namespace detail {

struct ContextState : std::enable_shared_from_this<ContextState> {
    const Context* owner = nullptr;
    bool closed = false;
    std::uint64_t lastHook = 0;
    std::map<std::uint64_t, std::function<void()>> closeHooks;
};

// Restores no context itself: a caller that needs one must bind fn first. Without an application
// object fn is dropped.
void postToEventLoop(std::function<void()> fn) {
    QObject* loop = QCoreApplication::instance();
    if (!loop) return;
    QMetaObject::invokeMethod(loop, std::move(fn), Qt::QueuedConnection);
}

void startOnPool(std::function<void()> fn) { QThreadPool::globalInstance()->start(std::move(fn)); }

}  // namespace detail

namespace {

// The context the running code is inside. Only ever points at a state that
// something on the stack keeps alive (a Scope's context, or a ContextRef that
// is running code).
thread_local detail::ContextState* tlsCurrent = nullptr;
// Restores the previous state in its destructor, so nested runs unwind correctly even when the
// callback throws.
class CurrentSwap {
public:
    explicit CurrentSwap(detail::ContextState* next) : previous_(std::exchange(tlsCurrent, next)) {}
    ~CurrentSwap() { tlsCurrent = previous_; }
    CurrentSwap(const CurrentSwap&) = delete;
    CurrentSwap& operator=(const CurrentSwap&) = delete;

private:
    detail::ContextState* previous_;
};

}  // namespace

ContextClosedError::ContextClosedError()
    : std::runtime_error("The window that was to answer this call has closed") {}

Context::Context(Scheduler& scheduler, MicrotaskQueue& microtasks)
    : scheduler_(&scheduler),
      microtasks_(&microtasks),
      handler_(std::make_shared<UncaughtHandler>()),
      state_(std::make_shared<detail::ContextState>()) {
    state_->owner = this;
}

Context::~Context() {
    close();
    // A ContextRef that is running code may keep the state alive past this point, so the pointer
    // back to this object must go.
    state_->owner = nullptr;
}

void Context::close() {
    if (state_->closed) return;
    // Set before the hooks run: a nested close() returns at once, and onClose() called from a hook
    // registers nothing.
    state_->closed = true;
    alive_.end();
    // Hooks may remove other hooks: take them all first.
    auto hooks = std::move(state_->closeHooks);
    state_->closeHooks.clear();
    for (auto& [id, fn] : hooks) {
        try {
            fn();
        } catch (...) {
            qWarning("async: a close hook threw: %s", describe(std::current_exception()).constData());
        }
    }
}

bool Context::isClosed() const { return state_->closed; }

// Replaces the handler inside the shared object, so tasks spawned earlier report to the new one
// too.
void Context::setUncaughtHandler(UncaughtHandler h) { *handler_ = std::move(h); }

void Context::reportUncaught(std::exception_ptr e) const { report(*handler_, e); }

Context::Scope::Scope(const Context& ctx) : previous_(std::exchange(tlsCurrent, ctx.state_.get())) {}

Context::Scope::~Scope() { tlsCurrent = previous_; }

const Context* Context::current() { return tlsCurrent ? tlsCurrent->owner : nullptr; }

ContextRef ContextRef::current() {
    ContextRef ref;
    if (!tlsCurrent) return ref;
    ref.state_ = tlsCurrent->weak_from_this();
    // Tells a reference taken outside every context, which runs its callback with none, from one
    // whose context has ended, which skips it.
    ref.taken_ = true;
    return ref;
}

ContextRef ContextRef::of(const Context& ctx) {
    ContextRef ref;
    ref.state_ = ctx.state_;
    ref.taken_ = true;
    return ref;
}

bool ContextRef::usable() const {
    if (!taken_) return true;
    auto s = state_.lock();
    return s && !s->closed;
}

bool ContextRef::run(const std::function<void()>& fn) const {
    if (!taken_) {
        CurrentSwap swap(nullptr);
        fn();
        return true;
    }
    // The local shared_ptr keeps the state alive while fn runs, even if fn destroys the context.
    auto s = state_.lock();
    if (!s || s->closed) return false;
    CurrentSwap swap(s.get());
    fn();
    return true;
}

std::uint64_t ContextRef::onClose(std::function<void()> fn) const {
    auto s = state_.lock();
    if (!taken_ || !s || s->closed) return 0;
    // Ids start at 1, so a returned 0 means that no hook was registered.
    const std::uint64_t id = ++s->lastHook;
    s->closeHooks.emplace(id, std::move(fn));
    return id;
}

void ContextRef::removeOnClose(std::uint64_t id) const {
    if (auto s = state_.lock()) s->closeHooks.erase(id);
}

void detail::reportListenerError(const ContextRef& owner, std::exception_ptr error) {
    if (const Context* ctx = owner.context()) {
        ctx->reportUncaught(error);
        return;
    }
    qWarning("async: a listener failed: %s", describe(error).constData());
}

const Context* ContextRef::context() const {
    auto s = state_.lock();
    return s && !s->closed ? s->owner : nullptr;
}

void Resumption::operator()() const {
    if (!h_) return;
    // Resuming may destroy the frame that holds this Resumption, so the lambda carries its own
    // copy of the handle.
    const auto h = h_;
    owner_.run([h] { h.resume(); });
}

std::function<void()> bindToCurrent(std::function<void()> fn) {
    ContextRef owner = ContextRef::current();
    return [owner = std::move(owner), fn = std::move(fn)] { owner.run(fn); };
}

void spawn(const Context& ctx, QCoro::Task<void> task) {
    // The returned task is dropped on purpose: its frame frees itself when
    // done. Its first await decides where it resumes, so it runs in ctx.
    Context::Scope scope(ctx);
    runDetached(std::move(task), ctx.alive(), ctx.handler_);
}

QCoro::Task<void> sleep(Scheduler& s, Micros d) {
    struct Awaiter {
        Scheduler* s;
        Micros d;
        // Suspends even for a zero delay, so the caller resumes only through the scheduler's
        // callback.
        bool await_ready() const noexcept { return false; }
        // The scheduler binds the callback to the current context.
        void await_suspend(std::coroutine_handle<> h) { s->callAfter(d, [h] { h.resume(); }); }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{&s, d};
}

TimeoutError::TimeoutError(Micros limit) : std::runtime_error(formatLimit(limit).toStdString()), limit_(limit) {}

}  // namespace async
