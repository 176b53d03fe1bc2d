#include "async/serial_worker.h"

#include <QMetaObject>
#include <QtDebug>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace async {

struct SerialWorker::Shared {
    const char* name = "worker";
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

SerialWorker::SerialWorker(const char* name) : name_(name), shared_(std::make_shared<Shared>()), receiver_(std::make_unique<QObject>()) {
    shared_->receiver = receiver_.get();
    shared_->name = name_;
}

SerialWorker::~SerialWorker() {
    stop(std::chrono::steady_clock::now());
    {
        std::lock_guard lock(shared_->mutex);
        shared_->receiver = nullptr;
    }
    // Destroying the receiver discards the outcomes still queued on it.
    receiver_.reset();
}

void SerialWorker::post(std::function<void()> job, std::function<void()> deliver) {
    hand(Job{std::move(job), std::move(deliver)});
}

void SerialWorker::hand(Job job) {
    if (stopped_) throw std::runtime_error(std::string(name_) + ": the worker thread has stopped");
    if (!thread_.joinable()) thread_ = std::thread(&SerialWorker::loop, shared_);
    std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
    shared_->wake.notify_one();
}

void SerialWorker::loop(std::shared_ptr<Shared> s) {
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
            // A posted job's failure has nobody to go to.
        }
        job.work = nullptr;  // its captures (batch texts) go outside the lock
        std::lock_guard lock(s->mutex);
        if (job.deliver && s->receiver) {
            QMetaObject::invokeMethod(
                s->receiver,
                [deliver = std::move(job.deliver), name = s->name] {
                    // Exceptions must not cross Qt's event dispatch.
                    try {
                        deliver();
                    } catch (const std::exception& e) {
                        qWarning("%s: delivering an outcome threw: %.200s", name, e.what());
                    } catch (...) {
                        qWarning("%s: delivering an outcome threw", name);
                    }
                },
                Qt::QueuedConnection);
        }
        s->busy = false;
        if (s->jobs.empty()) s->drained.notify_all();
    }
}

bool SerialWorker::stop(std::chrono::steady_clock::time_point deadline) {
    if (stopped_) return !thread_.joinable() && !detached_;
    stopped_ = true;
    if (!thread_.joinable()) return true;
    bool finished = false;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->wake.notify_all();
        finished = shared_->drained.wait_until(lock, deadline, [&] { return shared_->jobs.empty() && !shared_->busy; });
    }
    if (finished) {
        thread_.join();
    } else {
        // Its jobs hold only their own data and the shared state, so the
        // thread may end after this worker and its owner are gone.
        thread_.detach();
        detached_ = true;
    }
    return finished;
}

}  // namespace async
