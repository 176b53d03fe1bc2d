#pragma once
// The server-corrected current time of one window.
//
// Until the first usable HTTP `Date` header the clock reads the wall clock.
// From then on it runs on the window's steady clock from an anchor (server
// time, steady reading) and ignores wall-clock changes; a later header moves
// the anchor only when it disagrees with the running clock by 2000 ms or more.
// Every API answer feeds it through ServerClockHttpInterceptor.
#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/async.h"
#include "http/http_client.h"

namespace app {

class Logger;

// Milliseconds since the epoch (UTC) of an RFC 1123 date ("Sun, 06 Nov 1994
// 08:49:37 GMT", weekday optional); nothing for any other form. Out-of-range
// fields carry over as calendar arithmetic does (31 Apr is 1 May).
std::optional<std::int64_t> parseHttpDate(std::string_view text);

struct ServerClockSnapshot {
    std::int64_t nowMs = 0;     // corrected time just after re-anchoring
    std::int64_t offsetMs = 0;  // corrected time minus the wall clock then
};

class ServerClock {
public:
    using SyncedFn = std::function<void(const ServerClockSnapshot&)>;
    static constexpr std::int64_t driftThresholdMs = 2000;

    // clock is the window's; clockAlive, when given, expires with it (a late
    // answer after the window is gone then changes nothing).
    explicit ServerClock(const async::Clock& clock, SyncedFn onSynced = {}, std::weak_ptr<void> clockAlive = {});

    // Corrected time, milliseconds since the epoch.
    std::int64_t nowMs() const;
    // The same as a local date-time.
    QDateTime now() const;
    // Corrected time minus wall clock, whole milliseconds.
    std::int64_t offsetMs() const;
    bool isAnchored() const { return anchor_.has_value(); }

    // Feeds one `Date` header and the round trip of the request that carried
    // it. True when the clock was re-anchored.
    bool syncFromHttp(std::string_view dateHeader, std::chrono::microseconds roundTrip);

    // The window's steady time, for round-trip stopwatches.
    std::int64_t steadyMicros() const;

private:
    struct Anchor {
        std::int64_t serverMs;
        std::int64_t monotonicMs;
    };
    bool usable() const;
    std::int64_t wallClockMs() const;
    std::int64_t monotonicClockMs() const;
    std::int64_t correctedMs() const;

    const async::Clock* clock_;
    SyncedFn onSynced_;
    std::weak_ptr<void> clockAlive_;
    mutable std::optional<std::int64_t> stopwatchStartMicros_;
    std::optional<Anchor> anchor_;
};

// "serverClock: server time synced, now=2024-05-01T10:00:00.150+08:00 offset=150ms"
std::string serverClockSyncedLine(const ServerClockSnapshot& snapshot);

// The window's shared clock: logs every re-anchoring at info level.
std::shared_ptr<ServerClock> makeServerClock(const async::Clock& clock, Logger* logger,
                                             std::weak_ptr<void> clockAlive = {});

// Started by the request hook, read by the answer and failure hooks.
struct RoundTripStopwatch {
    std::int64_t startedSteadyMicros = 0;
};

// Feeds the clock from the `Date` header of every answer, rejected ones
// included; failures without an answer feed nothing.
class ServerClockHttpInterceptor : public http::Interceptor {
public:
    static constexpr const char* kStopwatchKey = "serverClockRoundTripStopwatch";

    explicit ServerClockHttpInterceptor(std::shared_ptr<ServerClock> clock) : clock_(std::move(clock)) {}
    const std::shared_ptr<ServerClock>& clock() const { return clock_; }

    QCoro::Task<void> onRequest(http::RequestOptions& request) override;
    QCoro::Task<void> onResponse(http::Response& response) override;
    QCoro::Task<void> onError(http::HttpError& error) override;

private:
    void feed(const http::Response& response) const;
    std::shared_ptr<ServerClock> clock_;
};

}  // namespace app
