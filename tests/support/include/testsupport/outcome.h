#pragma once
// Watching a task without blocking on it: the test goes on (moves virtual
// time, answers a request) and looks at how the task ended once it has.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <qcoro/qcorotask.h>

#include "testsupport/error_text.h"
#include "testsupport/test_main.h"

namespace testsupport {

template <typename T>
struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;

    // Message of the stored error, or "" when there is none.
    std::string errorMessage() const { return messageOf(error); }

    // The stored error when it is an E, else nothing.
    template <typename E>
    std::optional<E> errorAs() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

template <typename T>
QCoro::Task<void> watchInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace();
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// Awaits task in the background and records how it ended.
template <typename T>
std::shared_ptr<Outcome<T>> watch(QCoro::Task<T> task) {
    auto out = std::make_shared<Outcome<T>>();
    watchInto(std::move(task), out);
    return out;
}

// Runs real I/O until the watched task ended (loopback answers arrive in
// milliseconds; the bound only stops a broken test).
template <typename T>
bool settle(const std::shared_ptr<Outcome<T>>& out, int maxMs = 10000) {
    return waitUntil([&] { return out->done; }, maxMs);
}

}  // namespace testsupport
