#include "core/libraries/server_clock/server_clock.h"

#include <any>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "core/logger/logger.h"

namespace app {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    static const std::regex pattern(
        R"(^(?:[A-Za-z]{3},\s*)?(\d{1,2})\s+([A-Za-z]{3})\s+(\d{4})\s+(\d{2}):(\d{2}):(\d{2})\s+GMT$)");
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::string input(trimmed(text));
    std::smatch m;
    if (!std::regex_match(input, m, pattern)) return std::nullopt;

    unsigned month = 0;
    for (unsigned i = 0; i < months.size(); ++i) {
        if (m[2].str() == months[i]) month = i + 1;
    }
    if (month == 0) return std::nullopt;

    const int year = std::stoi(m[3].str());
    const int day = std::stoi(m[1].str());
    const std::int64_t seconds = std::stoll(m[4].str()) * 3600 + std::stoll(m[5].str()) * 60 + std::stoll(m[6].str());
    // Day 0 and days past the month's end carry into the neighbouring months.
    const auto firstOfMonth = std::chrono::sys_days{std::chrono::year{year} / std::chrono::month{month} / 1};
    const std::int64_t days = firstOfMonth.time_since_epoch().count() + (day - 1);
    return (days * 86400 + seconds) * 1000;
}

// ---- ServerClock ----------------------------------------------------------------

ServerClock::ServerClock(const async::Clock& clock, SyncedFn onSynced, std::weak_ptr<void> clockAlive)
    : clock_(&clock), onSynced_(std::move(onSynced)), clockAlive_(std::move(clockAlive)) {}

bool ServerClock::usable() const { return async::stillAlive(clockAlive_); }

std::int64_t ServerClock::steadyMicros() const { return usable() ? clock_->steadyMicros() : 0; }

std::int64_t ServerClock::wallClockMs() const { return floorDiv(clock_->nowMicros(), 1000); }

std::int64_t ServerClock::monotonicClockMs() const {
    const std::int64_t steady = clock_->steadyMicros();
    if (!stopwatchStartMicros_) stopwatchStartMicros_ = steady;
    return floorDiv(steady - *stopwatchStartMicros_, 1000);
}

std::int64_t ServerClock::correctedMs() const {
    if (anchor_) return anchor_->serverMs + (monotonicClockMs() - anchor_->monotonicMs);
    return wallClockMs();
}

std::int64_t ServerClock::nowMs() const { return correctedMs(); }

QDateTime ServerClock::now() const { return QDateTime::fromMSecsSinceEpoch(correctedMs()); }

std::int64_t ServerClock::offsetMs() const {
    const std::int64_t corrected = correctedMs();
    return corrected - wallClockMs();
}

bool ServerClock::syncFromHttp(std::string_view dateHeader, std::chrono::microseconds roundTrip) {
    if (!usable()) return false;
    const auto parsed = parseHttpDate(dateHeader);
    if (!parsed) return false;
    const std::int64_t roundTripMs = std::max<std::int64_t>(0, roundTrip.count() / 1000);
    const std::int64_t serverMs = *parsed + roundTripMs / 2;
    const std::int64_t reading = monotonicClockMs();
    if (anchor_) {
        const std::int64_t predicted = anchor_->serverMs + (reading - anchor_->monotonicMs);
        if (std::llabs(serverMs - predicted) < driftThresholdMs) return false;
    }
    anchor_ = Anchor{serverMs, reading};
    if (onSynced_) {
        ServerClockSnapshot snapshot;
        snapshot.nowMs = correctedMs();
        snapshot.offsetMs = offsetMs();
        onSynced_(snapshot);
    }
    return true;
}

std::string serverClockSyncedLine(const ServerClockSnapshot& snapshot) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(snapshot.nowMs);
    const int offsetSeconds = local.offsetFromUtc();
    const int offsetMinutes = std::abs(offsetSeconds) / 60;
    char zone[8];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60,
                  offsetMinutes % 60);
    return "serverClock: server time synced, now=" +
           local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() + zone +
           " offset=" + std::to_string(snapshot.offsetMs) + "ms";
}

std::shared_ptr<ServerClock> makeServerClock(const async::Clock& clock, Logger* logger,
                                             std::weak_ptr<void> clockAlive) {
    return std::make_shared<ServerClock>(
        clock,
        [logger](const ServerClockSnapshot& snapshot) {
            if (logger) logger->info(serverClockSyncedLine(snapshot));
        },
        std::move(clockAlive));
}

// ---- ServerClockHttpInterceptor ----------------------------------------------------

QCoro::Task<void> ServerClockHttpInterceptor::onRequest(http::RequestOptions& request) {
    request.extras[kStopwatchKey] = RoundTripStopwatch{clock_->steadyMicros()};
    co_return;
}

QCoro::Task<void> ServerClockHttpInterceptor::onResponse(http::Response& response) {
    feed(response);
    co_return;
}

QCoro::Task<void> ServerClockHttpInterceptor::onError(http::HttpError& error) {
    if (error.response()) feed(*error.response());
    co_return;
}

void ServerClockHttpInterceptor::feed(const http::Response& response) const {
    const auto date = response.headers.value("date");
    if (!date) return;
    std::chrono::microseconds roundTrip{0};
    if (response.request) {
        const auto it = response.request->extras.find(kStopwatchKey);
        if (it != response.request->extras.end()) {
            if (const auto* stopwatch = std::any_cast<RoundTripStopwatch>(&it->second)) {
                roundTrip = std::chrono::microseconds(clock_->steadyMicros() - stopwatch->startedSteadyMicros);
            }
        }
    }
    clock_->syncFromHttp(*date, roundTrip);
}

}  // namespace app
