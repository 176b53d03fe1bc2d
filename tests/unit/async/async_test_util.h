#pragma once
// Shared helpers for the async tests: a window-like environment on virtual
// time, and a way to watch a task's outcome without blocking on it.
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "async/async.h"

namespace asynctest {

struct VirtualEnv {
    VirtualEnv() { scheduler.attachMicrotasks(&microtasks); }
    async::VirtualScheduler scheduler;
    async::MicrotaskQueue microtasks;
    async::Context ctx{scheduler, microtasks};
};

// The message of an error, or "?" for one that is not a std::exception.
inline std::string messageOf(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (...) {
        return "?";
    }
}

template <typename T>
struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;

    // Message of the stored error, or "" when there is none.
    std::string errorMessage() const {
        if (!error) return {};
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "?";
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

}  // namespace asynctest
