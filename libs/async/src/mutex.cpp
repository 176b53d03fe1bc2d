#include <QMetaObject>
#include <QObject>

#include "async/async.h"

namespace async {

struct AsyncMutex::Impl {
    bool locked = false;
    std::deque<std::coroutine_handle<>> waiters;
    // Receiver of queued resumptions: a resumption still queued when the
    // mutex is destroyed is discarded with it.
    QObject receiver;
};

namespace {

struct WaitTurn {
    std::deque<std::coroutine_handle<>>* waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { waiters->push_back(h); }
    void await_resume() const noexcept {}
};

}  // namespace

AsyncMutex::AsyncMutex() : d_(std::make_unique<Impl>()) {}

// Queued waiters are dropped without being resumed: resuming them here would
// run their code inside whatever is destroying the mutex.
AsyncMutex::~AsyncMutex() = default;

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock() {
    if (!d_->locked) {
        d_->locked = true;
        co_return Guard(this);
    }
    // release() hands the lock over before resuming us, so it is ours here.
    co_await WaitTurn{&d_->waiters};
    co_return Guard(this);
}

bool AsyncMutex::isLocked() const { return d_->locked; }

void AsyncMutex::release() {
    if (d_->waiters.empty()) {
        d_->locked = false;
        return;
    }
    auto next = d_->waiters.front();
    d_->waiters.pop_front();
    QMetaObject::invokeMethod(&d_->receiver, [next] { next.resume(); }, Qt::QueuedConnection);
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& o) noexcept {
    if (this != &o) {
        unlock();
        m_ = std::exchange(o.m_, nullptr);
        mutexAlive_ = std::move(o.mutexAlive_);
    }
    return *this;
}

void AsyncMutex::Guard::unlock() {
    AsyncMutex* m = std::exchange(m_, nullptr);
    const bool alive = !mutexAlive_.expired();
    mutexAlive_.reset();
    if (m && alive) m->release();
}

}  // namespace async
