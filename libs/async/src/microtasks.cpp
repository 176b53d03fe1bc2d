#include <QMetaObject>
#include <QObject>
#include <QtDebug>

#include "async/async.h"

namespace async {

struct MicrotaskQueue::Impl {
    std::deque<std::function<void()>> tasks;
    // One queued call to drainFromEventLoop() is pending.
    bool drainQueued = false;
    // Receiver of the queued drain: a drain still queued when the queue is
    // destroyed is discarded together with it.
    QObject receiver;
};

MicrotaskQueue::MicrotaskQueue() : d_(std::make_unique<Impl>()) {}

MicrotaskQueue::~MicrotaskQueue() = default;

void MicrotaskQueue::post(std::function<void()> fn) {
    if (!fn) throw std::invalid_argument("MicrotaskQueue::post needs a callback");
    // Runs inside the context that posted it, or not at all once it ended.
    d_->tasks.push_back(bindToCurrent(std::move(fn)));
    if (d_->drainQueued) return;
    d_->drainQueued = true;
    Impl* d = d_.get();
    QMetaObject::invokeMethod(
        &d->receiver,
        [this, d] {
            // Exceptions must not cross Qt's event dispatch: report and go on.
            while (!d->tasks.empty()) {
                try {
                    drain();
                } catch (const std::exception& ex) {
                    qWarning("async: microtask threw: %s", ex.what());
                } catch (...) {
                    qWarning("async: microtask threw an unknown exception");
                }
            }
            d->drainQueued = false;
        },
        Qt::QueuedConnection);
}

void MicrotaskQueue::drain() {
    while (!d_->tasks.empty()) {
        auto fn = std::move(d_->tasks.front());
        d_->tasks.pop_front();
        fn();
    }
}

bool MicrotaskQueue::empty() const { return d_->tasks.empty(); }

void MicrotaskQueue::YieldAwaitable::await_suspend(std::coroutine_handle<> h) {
    q->post([h] { h.resume(); });
}

}  // namespace async
