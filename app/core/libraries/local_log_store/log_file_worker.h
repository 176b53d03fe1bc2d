#pragma once
// The thread on which one log store touches its files. Jobs run one at a time
// in the order they were handed over; the outcome of each comes back to the
// thread that created the worker (the window's thread) as a queued call, so
// that thread never waits on a disk write, a sync or a directory listing.
//
// Jobs must not refer to the store: they carry their own copies (paths,
// texts) and may outlive it when the thread is left to finish on its own.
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

namespace app {

class LogFileWorker {
public:
    LogFileWorker();
    // Stops without waiting (see stop()) and drops every outcome that has not
    // been taken in yet: nothing reaches a destroyed owner.
    ~LogFileWorker();
    LogFileWorker(const LogFileWorker&) = delete;
    LogFileWorker& operator=(const LogFileWorker&) = delete;

    // Runs job on the worker after every job handed over before it and
    // resumes the caller on the window's thread with its result or its
    // exception. Fails at once when the worker has stopped. The thread starts
    // with the first job.
    template <typename T>
    QCoro::Task<T> run(std::function<T()> job);

    // Hands a job over without taking in its outcome; an exception it throws
    // is dropped.
    void post(std::function<void()> job);

    // Takes no more jobs; the ones handed over still run. Waits for them
    // until deadline and then joins the thread; when the deadline passes
    // first, the thread is left to finish them on its own (their outcomes are
    // still delivered while this worker exists). Returns whether everything
    // had run. The one blocking wait of the worker, meant for the window's
    // close.
    bool stop(std::chrono::steady_clock::time_point deadline);

private:
    struct Job {
        std::function<void()> work;     // on the worker
        std::function<void()> deliver;  // then on the window's thread; may be empty
    };
    struct Shared;

    void hand(Job job);
    static void loop(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    // Lives in the window's thread; outcomes are queued calls on it.
    std::unique_ptr<QObject> receiver_;
    std::thread thread_;
    bool stopped_ = false;
    bool detached_ = false;
};

template <typename T>
QCoro::Task<T> LogFileWorker::run(std::function<T()> job) {
    struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
        std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    async::Completer<void> done;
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

}  // namespace app
