#include <QMetaObject>
#include <QObject>

#include "async/async.h"

namespace async {

namespace {

// Lives in the waiting coroutine's frame while it waits.
struct WaitTurn {
    std::deque<WaitTurn*>* waiters;
    Resumption resume;
    bool abandoned = false;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        resume = Resumption(h);
        waiters->push_back(this);
    }
    void await_resume() const {
        if (abandoned) throw std::runtime_error("The lock was destroyed while waiting for it");
    }
};

}  // namespace

struct AsyncMutex::Impl {
    bool locked = false;
    std::deque<WaitTurn*> waiters;
    // The waiter the lock was handed to, until its queued resumption runs.
    WaitTurn* granted = nullptr;
    // Receiver of queued resumptions: a resumption still queued when the
    // mutex is destroyed is discarded with it.
    QObject receiver;
};

AsyncMutex::AsyncMutex() : d_(std::make_unique<Impl>()) {}

// Queued waiters are released with an error on a later turn of the event loop
// (inside their own contexts): resuming them here would run their code inside
// whatever is destroying the mutex.
AsyncMutex::~AsyncMutex() {
    if (d_->granted) d_->waiters.push_front(d_->granted);
    for (WaitTurn* w : d_->waiters) {
        w->abandoned = true;
        detail::postToEventLoop([resume = w->resume] { resume(); });
    }
}

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock() {
    if (!d_->locked) {
        d_->locked = true;
        co_return Guard(this);
    }
    // release() hands the lock over before resuming us, so it is ours here.
    WaitTurn turn{&d_->waiters};
    co_await turn;
    co_return Guard(this);
}

bool AsyncMutex::isLocked() const { return d_->locked; }

void AsyncMutex::release() {
    // Waiters whose context has ended will never run again: pass them over,
    // or the lock would stay with them for good.
    while (!d_->waiters.empty() && !d_->waiters.front()->resume.usable()) d_->waiters.pop_front();
    if (d_->waiters.empty()) {
        d_->locked = false;
        return;
    }
    WaitTurn* next = d_->waiters.front();
    d_->waiters.pop_front();
    d_->granted = next;
    QMetaObject::invokeMethod(
        &d_->receiver,
        [this, resume = next->resume] {
            d_->granted = nullptr;
            // Its context may have ended since: hand the lock on.
            if (!resume.usable()) {
                release();
                return;
            }
            resume();
        },
        Qt::QueuedConnection);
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
    const bool alive = stillAlive(mutexAlive_);
    mutexAlive_.reset();
    if (m && alive) m->release();
}

}  // namespace async
