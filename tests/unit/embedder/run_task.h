#pragma once
// Runs a task to completion on the event loop. The coroutine below takes its
// state as parameters (kept in its own frame) rather than as lambda captures,
// which would live only as long as a temporary closure.
#include <exception>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "testsupport/test_main.h"

namespace embedder_test {

namespace detail {
template <typename T>
QCoro::Task<void> complete(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error, bool& done) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}
}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = detail::complete(std::move(task), result, error, done);
    testsupport::waitUntil([&] { return done; }, 30000);
    if (!done) throw std::runtime_error("runTask: task did not finish");
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

}  // namespace embedder_test
