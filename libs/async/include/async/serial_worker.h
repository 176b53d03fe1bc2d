#pragma once
// A thread of its own for one owner's blocking work (files, a database).
// Jobs run one at a time in the order they were handed over; the outcome of
// each comes back to the thread that created the worker (the window's thread)
// as a queued call, so that thread never waits on a disk write, a sync or a
// statement.
//
// Jobs must not refer to their owner: they carry their own copies (paths,
// texts, changes) and may outlive it when the thread is left to finish on its
// own.
#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>

#include "async/async.h"

namespace async {

class SerialWorker {
public:
    // name prefixes the worker's own warnings ("log store").
    explicit SerialWorker(const char* name = "worker");
    // Stops without waiting (see stop()) and drops every outcome that has not
    // been taken in yet: nothing reaches a destroyed owner.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Runs job on the worker after every job handed over before it and
    // resumes the caller on the window's thread with its result or its
    // exception. Fails at once when the worker has stopped. The thread starts
    // with the first job.
    template <typename T>
    QCoro::Task<T> run(std::function<T()> job);

    // Hands a job over; deliver (when given) then runs on the window's
    // thread unless the worker is gone by then. An exception of job is
    // dropped; one of deliver is logged and dropped.
    void post(std::function<void()> job, std::function<void()> deliver = {});

    // Takes no more jobs; the ones handed over still run. Waits for them
    // until deadline and then joins the thread; when the deadline passes
    // first, the thread is left to finish them on its own (their outcomes are
    // still delivered while this worker exists). Returns whether everything
    // had run. The one blocking wait of the worker, meant for the window's
    // close.
    bool stop(std::chrono::steady_clock::time_point deadline);
    bool isStopped() const noexcept { return stopped_; }

private:
    struct Job {
        std::function<void()> work;     // on the worker
        std::function<void()> deliver;  // then on the window's thread; may be empty
    };
    struct Shared;

    void hand(Job job);
    static void loop(std::shared_ptr<Shared> shared);

    const char* name_;
    std::shared_ptr<Shared> shared_;
    // Lives in the window's thread; outcomes are queued calls on it.
    std::unique_ptr<QObject> receiver_;
    std::thread thread_;
    bool stopped_ = false;
    bool detached_ = false;
};

template <typename T>
QCoro::Task<T> SerialWorker::run(std::function<T()> job) {
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    Completer<void> done;
    hand(Job{[job = std::move(job), outcome] {
                 try {
                     if constexpr (std::is_void_v<T>) {
                         job();
                         outcome->value.emplace(true);
                     } else {
                         outcome->value.emplace(job());
                     }
                 } catch (...) {
                     outcome->error = std::current_exception();
                 }
             },
             [done]() mutable { done.complete(); }});
    co_await done.future();
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome->value);
}

}  // namespace async
