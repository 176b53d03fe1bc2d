#pragma once
// The thread on which one session of a persisted-state store (from open to
// close) runs its SQLite statements. Jobs run one at a time in the order they
// were posted; what a job hands back reaches the thread that created the
// worker (the window's thread) as a queued call, so that thread never waits
// on a statement or a disk sync.
//
// Jobs must not refer to the store: they carry their own copies (connection
// name, changes, a shared outcome) and may outlive it when close() leaves the
// thread to finish on its own.
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

namespace state::detail {

class StoreWorker {
public:
    // The thread starts here; outcomes go to the calling thread.
    StoreWorker();
    // Stops without waiting (see stop()) and drops every outcome not yet
    // taken in: nothing reaches an owner that is gone.
    ~StoreWorker();
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    // Runs work on the worker after everything posted before it, then
    // deliver (when given) on the creating thread, unless the worker is gone
    // by then. work must not throw; deliver may (it is logged and dropped).
    // Throws std::logic_error once the worker has stopped.
    void post(std::function<void()> work, std::function<void()> deliver = {});

    // Takes no more jobs; the ones posted still run. Waits for them until
    // deadline and then joins the thread; when the deadline passes first the
    // thread is left to finish them on its own (their outcomes still arrive
    // while this worker exists). Returns whether everything had run. The one
    // blocking wait of the worker, for the store's close. Later calls return
    // the first answer.
    bool stop(std::chrono::steady_clock::time_point deadline);
    bool isStopped() const noexcept { return stopped_; }

private:
    struct Job {
        std::function<void()> work;     // on the worker
        std::function<void()> deliver;  // then on the creating thread; may be empty
    };
    struct Shared;

    static void loop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    // Lives in the creating thread; outcomes are queued calls on it.
    std::unique_ptr<QObject> receiver_;
    std::thread thread_;
    bool stopped_ = false;
    bool finished_ = false;
};

}  // namespace state::detail
