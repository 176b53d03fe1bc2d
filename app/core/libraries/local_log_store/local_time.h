#pragma once
// Local wall-clock time of an instant (microseconds since the Unix epoch) in
// one time zone, with the zone's offset cached between its transitions so
// that formatting a log time costs no zone lookup on the common path.
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app {

struct LocalDateTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int micros = 0;          // 0..999999
    int offsetSeconds = 0;   // local minus UTC
};

class LocalTimeZone {
public:
    explicit LocalTimeZone(QTimeZone zone = QTimeZone::systemTimeZone());

    const QTimeZone& zone() const { return zone_; }
    int offsetSecondsAt(std::int64_t utcMicros) const;
    LocalDateTime toLocal(std::int64_t utcMicros) const;
    // The instant of a local wall-clock time; a time skipped by a transition
    // moves forward, an ambiguous one takes the earlier instant. None when the
    // fields do not form a valid date and time.
    std::optional<std::int64_t> fromLocal(int year, int month, int day, int hour, int minute, int second,
                                          int micros = 0) const;
    // The instant at which the local hour containing t began.
    std::int64_t startOfLocalHour(std::int64_t utcMicros) const;

private:
    QTimeZone zone_;
    // Offset valid for instants in [cacheFrom_, cacheTo_).
    mutable std::int64_t cacheFrom_ = 1;
    mutable std::int64_t cacheTo_ = 0;
    mutable int cacheOffset_ = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(std::int64_t days, int& year, int& month, int& day);

// "2025-01-07T09:15:02.123" or, when the microsecond digits are not zero,
// "2025-01-07T09:15:02.123456", followed by the offset "+08:00".
void appendIsoLocalTime(std::string& out, const LocalDateTime& t);
void appendUtcOffset(std::string& out, int offsetSeconds);

// Reads an ISO-8601 date-time: YYYY-MM-DD, "T" or a blank, HH:MM, optional
// :SS and fraction (rounded to microseconds), then "Z", ±HH, ±HH:MM, ±HHMM or
// nothing (then the time is local in zone).
std::optional<std::int64_t> parseIsoDateTime(std::string_view text, const LocalTimeZone& zone);

}  // namespace app
