#include <QtDebug>

#include "async/async.h"

namespace async {
namespace {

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

QCoro::Task<void> runDetached(QCoro::Task<void> task, std::weak_ptr<void> alive,
                              std::shared_ptr<UncaughtHandler> handler) {
    try {
        co_await std::move(task);
    } catch (...) {
        if (!alive.expired()) report(*handler, std::current_exception());
    }
}

QString formatLimit(Micros limit) {
    const auto us = limit.count();
    if (us % 1000 == 0) return QStringLiteral("Timed out after %1 ms").arg(us / 1000);
    return QStringLiteral("Timed out after %1 ms").arg(static_cast<double>(us) / 1000.0, 0, 'f', 3);
}

}  // namespace

Context::Context(Scheduler& scheduler, MicrotaskQueue& microtasks)
    : scheduler_(&scheduler), microtasks_(&microtasks), handler_(std::make_shared<UncaughtHandler>()) {}

void Context::setUncaughtHandler(UncaughtHandler h) { *handler_ = std::move(h); }

void Context::reportUncaught(std::exception_ptr e) const { report(*handler_, e); }

void spawn(const Context& ctx, QCoro::Task<void> task) {
    // The returned task is dropped on purpose: its frame frees itself when done.
    runDetached(std::move(task), ctx.alive(), ctx.handler_);
}

QCoro::Task<void> sleep(Scheduler& s, Micros d) {
    struct Awaiter {
        Scheduler* s;
        Micros d;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { s->callAfter(d, [h] { h.resume(); }); }
        void await_resume() const noexcept {}
    };
    co_await Awaiter{&s, d};
}

TimeoutError::TimeoutError(Micros limit) : std::runtime_error(formatLimit(limit).toStdString()), limit_(limit) {}

}  // namespace async
