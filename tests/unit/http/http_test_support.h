#pragma once
// Helpers shared by the HTTP client and API tests: a window-like environment
// on virtual time and a way to watch a call without blocking on it.
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "async/async.h"
#include "http/http_client.h"
#include "testsupport/test_main.h"

namespace httptest {

struct VirtualEnv {
    VirtualEnv() { scheduler.attachMicrotasks(&microtasks); }
    async::VirtualScheduler scheduler;
    async::MicrotaskQueue microtasks;
    async::Context ctx{scheduler, microtasks};
};

template <typename T>
struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr error;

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
    // The HTTP error this call failed with, if it failed with one.
    std::optional<http::HttpError> httpError() const {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const http::HttpError& e) {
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

// Runs real I/O until the watched call ended (loopback answers arrive in
// milliseconds; the bound only stops a broken test).
template <typename T>
bool settle(const std::shared_ptr<Outcome<T>>& out, int maxMs = 10000) {
    return testsupport::waitUntil([&] { return out->done; }, maxMs);
}

// The one reply in flight on network, once the client has sent it out
// (null when none comes within the bound).
inline QNetworkReply* replyInFlight(QNetworkAccessManager& network) {
    QNetworkReply* found = nullptr;
    testsupport::waitUntil([&] {
        const auto replies = network.findChildren<QNetworkReply*>();
        found = replies.size() == 1 ? replies.front() : nullptr;
        return found != nullptr;
    });
    return found;
}

// For an answer that arrives a little at a time: moves virtual time one
// second for every step of it that reaches the client, until the call ends
// (or maxSeconds passed). Each step restarts the receive limit first, so only
// the overall limit can end the call, however slowly the steps come in real
// time. Returns the virtual seconds moved.
template <typename T>
int advancePerReceivedStep(VirtualEnv& env, QNetworkAccessManager& network, const std::shared_ptr<Outcome<T>>& out,
                           int maxSeconds = 100) {
    QNetworkReply* reply = replyInFlight(network);
    if (!reply) return 0;
    QObject scope;
    qint64 received = 0;
    QObject::connect(reply, &QNetworkReply::downloadProgress, &scope, [&received](qint64 r, qint64) { received = r; });
    qint64 seen = 0;
    int seconds = 0;
    while (!out->done && seconds < maxSeconds) {
        if (!testsupport::waitUntil([&] { return received > seen || out->done; }) || out->done) break;
        seen = received;
        env.scheduler.advance(std::chrono::seconds(1));
        ++seconds;
    }
    return seconds;
}

}  // namespace httptest
