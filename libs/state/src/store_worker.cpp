#include "store_worker.h"

#include <QMetaObject>
#include <QtDebug>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>

namespace state::detail {

struct StoreWorker::Shared {
    std::mutex mutex;
    std::condition_variable wake;     // a job arrived, or stop
    std::condition_variable drained;  // the queue ran empty
    std::deque<Job> jobs;
    bool busy = false;
    bool stopping = false;
    // Cleared (under the mutex) before the receiver is destroyed, so the
    // thread never queues a call on a receiver that is gone.
    QObject* receiver = nullptr;
};

StoreWorker::StoreWorker() : shared_(std::make_shared<Shared>()), receiver_(std::make_unique<QObject>()) {
    shared_->receiver = receiver_.get();
    thread_ = std::thread(&StoreWorker::loop, shared_);
}

StoreWorker::~StoreWorker() {
    stop(std::chrono::steady_clock::now());
    {
        std::lock_guard lock(shared_->mutex);
        shared_->receiver = nullptr;
    }
    // Destroying the receiver discards the outcomes still queued on it.
    receiver_.reset();
}

void StoreWorker::post(std::function<void()> work, std::function<void()> deliver) {
    if (stopped_) throw std::logic_error("state storage: the store's thread has stopped");
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(Job{std::move(work), std::move(deliver)});
    shared_->wake.notify_one();
}

void StoreWorker::loop(std::shared_ptr<Shared> s) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(s->mutex);
            s->wake.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
            if (s->jobs.empty()) return;  // stopping, and everything has run
            job = std::move(s->jobs.front());
            s->jobs.pop_front();
            s->busy = true;
        }
        try {
            job.work();
        } catch (...) {
            // Jobs keep their own outcome; one that escapes has nobody to go to.
        }
        job.work = nullptr;  // its captures (the changes) go outside the lock
        std::lock_guard lock(s->mutex);
        if (job.deliver && s->receiver) {
            QMetaObject::invokeMethod(
                s->receiver,
                [deliver = std::move(job.deliver)] {
                    // Exceptions must not cross Qt's event dispatch.
                    try {
                        deliver();
                    } catch (const std::exception& e) {
                        qWarning("state storage: delivering an outcome threw: %.200s", e.what());
                    } catch (...) {
                        qWarning("state storage: delivering an outcome threw");
                    }
                },
                Qt::QueuedConnection);
        }
        s->busy = false;
        if (s->jobs.empty()) s->drained.notify_all();
    }
}

bool StoreWorker::stop(std::chrono::steady_clock::time_point deadline) {
    if (stopped_) return finished_;
    stopped_ = true;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->wake.notify_all();
        finished_ =
            shared_->drained.wait_until(lock, deadline, [&] { return shared_->jobs.empty() && !shared_->busy; });
    }
    if (finished_) {
        thread_.join();
    } else {
        // Its jobs hold only their own data and the shared state, so the
        // thread may end after this worker and its store are gone.
        thread_.detach();
    }
    return finished_;
}

}  // namespace state::detail
