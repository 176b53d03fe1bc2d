#pragma once
// Helpers for test programs linked with testsupport_main.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace testsupport {

// Processes Qt events until pred() holds or maxMs of real time passed;
// returns pred(). For real I/O (loopback sockets), never for timing assertions.
bool waitUntil(const std::function<bool()>& pred, int maxMs = 10000);

// Turns the event loop until a whole turn delivers no event: posted and
// queued calls, deferred deletions, timers already due, socket notices and
// what they start (coroutines resumed, windows' queued calls to each other).
// At most maxTurns turns; returns whether the loop went quiet. It waits for
// nothing that is not already due: for work that is still to cross a socket
// or the window system, wait on its event instead.
bool drainEvents(int maxTurns = 200);

// Runs destroy() (which deletes `object`, possibly on a later turn, e.g. a
// window of the registry) and waits until the object is gone; returns
// whether it went.
bool destroyAndWait(QObject* object, const std::function<void()>& destroy, int maxMs = 30000);

namespace detail {
template <typename T>
struct TaskOutcome {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
};
// A plain coroutine (not a capturing lambda): its state lives in its own frame
// and in the shared outcome, so it stays valid whatever happens to the caller.
template <typename T>
QCoro::Task<void> completeInto(QCoro::Task<T> task, std::shared_ptr<TaskOutcome<T>> out) {
    try {
        out->result.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
}  // namespace detail

// Runs a task to completion on the event loop and returns its result.
template <typename T>
T runTask(QCoro::Task<T> task, int maxMs = 30000) {
    auto out = std::make_shared<detail::TaskOutcome<T>>();
    auto wrapper = detail::completeInto<T>(std::move(task), out);
    waitUntil([&] { return out->done; }, maxMs);
    if (!out->done) throw std::runtime_error("runTask: task did not finish in time");
    if (out->error) std::rethrow_exception(out->error);
    return std::move(*out->result);
}

void runTask(QCoro::Task<void> task, int maxMs = 30000);

// Work a test program needs done before its Qt application exists, e.g. a
// sound server that Qt Multimedia must find at its first use. Register from a
// namespace-scope initializer: main() runs the steps in order before it
// creates the application (none when it only lists the tests) and keeps what
// they return until every test has run.
using ProcessSetup = std::function<std::shared_ptr<void>()>;
bool addProcessSetup(ProcessSetup setup);

}  // namespace testsupport
