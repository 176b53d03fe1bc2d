/*
 * Turns the Date headers of HTTP answers into a corrected current time. parseHttpDate reads a
 * header into epoch milliseconds, and syncFromHttp stores that, together with a steady reading, as
 * the anchor from which correctedMs counts on. The interceptor hooks drive this: onRequest leaves
 * a steady start time in the request's extras, and feed later works out the round trip from it and
 * hands both to syncFromHttp. When the anchor moves, the synced callback gets a snapshot, which
 * makeServerClock turns into a log line.
 */
#include "core/libraries/server_clock/server_clock.h"

#include <any>
#include <array>
#include <cstdio>
#include <cstdlib>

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

// Rounds towards minus infinity, where C++ division rounds towards zero: -1500 / 1000 gives -1
// with a remainder and the signs differ, so the result is -2. Times before the epoch thus round
// the same way as later ones. b must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads an HTTP date from left to right; every step either takes what it
// expects or fails without taking anything.
class DateScanner {
public:
    explicit DateScanner(std::string_view text) : text_(text) {}

    std::string_view rest() const { return text_.substr(at_); }
    void skip(std::size_t n) { at_ += n; }

    // Zero or more blanks; true when there was at least one.
    bool blanks() {
        const std::size_t from = at_;
        while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
        return at_ > from;
    }

    // Between min and max digits, and no further digit right after them.
    std::optional<unsigned> digits(std::size_t min, std::size_t max) {
        std::size_t n = 0;
        unsigned value = 0;
        while (at_ + n < text_.size() && isDigit(text_[at_ + n])) {
            // With max 4, "19945" fails at its fifth digit instead of leaving a 5 behind. The
            // callers ask for four digits at most, so value cannot overflow, and at_ moves only
            // after both limits hold.
            if (++n > max) return std::nullopt;
            value = value * 10 + unsigned(text_[at_ + n - 1] - '0');
        }
        if (n < min) return std::nullopt;
        at_ += n;
        return value;
    }

    // Exactly n letters.
    std::optional<std::string_view> letters(std::size_t n) {
        if (text_.size() - at_ < n) return std::nullopt;
        for (std::size_t k = 0; k < n; ++k) {
            if (!isLetter(text_[at_ + k])) return std::nullopt;
        }
        const std::string_view out = text_.substr(at_, n);
        at_ += n;
        return out;
    }

    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<std::int64_t> parseHttpDate(std::string_view text) {
    // Read by hand in one pass: header values come from the server, and a
    // backtracking matcher recurses once per character.
    static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    DateScanner in{trimmed(text)};

    // Optional weekday: three letters and a comma (the name is not checked).
    if (in.rest().size() >= 4 && isLetter(in.rest()[0]) && isLetter(in.rest()[1]) && isLetter(in.rest()[2]) &&
        in.rest()[3] == ',') {
        in.skip(4);
        in.blanks();
    }
    const auto day = in.digits(1, 2);
    if (!day || !in.blanks()) return std::nullopt;
    const auto monthName = in.letters(3);
    if (!monthName || !in.blanks()) return std::nullopt;
    const auto year = in.digits(4, 4);
    if (!year || !in.blanks()) return std::nullopt;
    const auto hours = in.digits(2, 2);
    if (!hours || !in.literal(":")) return std::nullopt;
    const auto minutes = in.digits(2, 2);
    if (!minutes || !in.literal(":")) return std::nullopt;
    const auto secs = in.digits(2, 2);
    if (!secs || !in.blanks() || !in.literal("GMT") || !in.rest().empty()) return std::nullopt;

    unsigned month = 0;
    for (unsigned i = 0; i < months.size(); ++i) {
        if (*monthName == months[i]) month = i + 1;
    }
    // Names match in this exact case, so "nov" is refused here.
    if (month == 0) return std::nullopt;

    // Two-digit fields are taken as they come: 24:00:00 gives 86400 seconds, which is midnight of
    // the next day.
    const std::int64_t seconds = std::int64_t{*hours} * 3600 + std::int64_t{*minutes} * 60 + *secs;
    // Day 0 and days past the month's end carry into the neighbouring months.
    const auto firstOfMonth =
        std::chrono::sys_days{std::chrono::year{static_cast<int>(*year)} / std::chrono::month{month} / 1};
    const std::int64_t days = firstOfMonth.time_since_epoch().count() + (std::int64_t{*day} - 1);
    // For 06 Nov 1994 08:49:37 this is 9075 days and 31777 seconds, so 784111777000.
    return (days * 86400 + seconds) * 1000;
}

// ---- ServerClock ----------------------------------------------------------------

ServerClock::ServerClock(const async::Clock& clock, SyncedFn onSynced, std::weak_ptr<void> clockAlive)
    : clock_(&clock), onSynced_(std::move(onSynced)), clockAlive_(std::move(clockAlive)) {}

// steadyMicros and syncFromHttp ask this first. The other readings go straight to clock_, so their
// callers need the window's clock to be still there.
bool ServerClock::usable() const { return async::stillAlive(clockAlive_); }

std::int64_t ServerClock::steadyMicros() const { return usable() ? clock_->steadyMicros() : 0; }

std::int64_t ServerClock::wallClockMs() const { return floorDiv(clock_->nowMicros(), 1000); }

std::int64_t ServerClock::monotonicClockMs() const {
    const std::int64_t steady = clock_->steadyMicros();
    // The first call starts the stopwatch and returns 0; later readings count from there. The
    // method is const, hence the mutable field.
    if (!stopwatchStartMicros_) stopwatchStartMicros_ = steady;
    return floorDiv(steady - *stopwatchStartMicros_, 1000);
}

std::int64_t ServerClock::correctedMs() const {
    // Only the steady time passed since the anchor is added. With an anchor of 1000000 at reading
    // 500, a reading of 2500 gives 1002000, whatever the wall clock did meanwhile.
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
    // The server's time is taken as written half way through the exchange: with a round trip of
    // 300 ms, a header of 10:00:00 stands for 10:00:00.150 now.
    const std::int64_t serverMs = *parsed + roundTripMs / 2;
    const std::int64_t reading = monotonicClockMs();
    if (anchor_) {
        // The new time is held against what the running clock says at the same reading, not
        // against the wall clock. A header carries whole seconds, so small differences are normal:
        // 1999 ms off keeps the anchor, 2000 ms off replaces it.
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
    // The sign is dropped here and taken from offsetSeconds below: -19800 seconds become 330
    // minutes and print as -05:30.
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
    // The callback keeps the plain pointer, so a logger given here must outlive the clock. With
    // null nothing is logged.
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
    // Stays 0 when the answer has no request or no stopwatch; the header's time is then used
    // without a correction.
    std::chrono::microseconds roundTrip{0};
    if (response.request) {
        const auto it = response.request->extras.find(kStopwatchKey);
        if (it != response.request->extras.end()) {
            // The pointer form of any_cast gives null, and does not throw, when the entry holds
            // another type.
            if (const auto* stopwatch = std::any_cast<RoundTripStopwatch>(&it->second)) {
                roundTrip = std::chrono::microseconds(clock_->steadyMicros() - stopwatch->startedSteadyMicros);
            }
        }
    }
    clock_->syncFromHttp(*date, roundTrip);
}

}  // namespace app
