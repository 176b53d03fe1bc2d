/*
 * Converts between UTC instants in microseconds since 1970 and wall-clock fields in a time zone,
 * and writes and reads such times as ISO text. Both directions go through a day count plus the
 * microseconds within the day. The zone's offset lookup sits under every local conversion and
 * remembers the span between two transitions, so neighbouring instants need no new query.
 */
#include "local_time.h"

#include <QDateTime>

#include <algorithm>
#include <cctype>
#include <limits>

namespace app {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Rounds toward negative infinity, where plain division rounds toward zero: floorDiv(-1, 1000) is
// -1, not 0. Instants before 1970 thus land in the earlier millisecond or day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

void append2(std::string& out, int v) {
    out.push_back(char('0' + (v / 10) % 10));
    out.push_back(char('0' + v % 10));
}

// Pads with leading zeros and drops digits beyond the width; the buffer limits digits to 8, and v
// must not be negative.
void appendN(std::string& out, int v, int digits) {
    char buf[8];
    for (int i = digits - 1; i >= 0; --i) {
        buf[i] = char('0' + v % 10);
        v /= 10;
    }
    out.append(buf, digits);
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly n digits at pos; advances pos.
bool readDigits(std::string_view s, std::size_t& pos, int n, int& value) {
    if (pos + n > s.size()) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // Both outputs change only on success; a failed read leaves pos and value as they were.
    value = v;
    pos += n;
    return true;
}

}  // namespace

// Counts years from March, so the leap day comes last and month lengths follow one formula. For
// 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468
// gives 0. The fields are not checked here.
std::int64_t daysFromCivil(int year, int month, int day) {
    // Howard Hinnant's days_from_civil.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return std::int64_t(era) * 146097 + std::int64_t(doe) - 719468;
}

// Inverse of daysFromCivil: finds the 400-year era, the year in it and the day of that March-based
// year. January and February belong to the previous March-based year, hence the added 1 at the
// end.
void civilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(std::int64_t(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// An invalid zone falls back to UTC, so the lookups below always have a usable zone.
LocalTimeZone::LocalTimeZone(QTimeZone zone) : zone_(zone.isValid() ? zone : QTimeZone::utc()) {}

int LocalTimeZone::offsetSecondsAt(std::int64_t t) const {
    // The cached span is half-open: an instant equal to cacheTo_ already has the next offset.
    if (t >= cacheFrom_ && t < cacheTo_) return cacheOffset_;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(floorDiv(t, 1000), QTimeZone::utc());
    const int offset = zone_.offsetFromUtc(at);
    std::int64_t from = std::numeric_limits<std::int64_t>::min();
    std::int64_t to = std::numeric_limits<std::int64_t>::max();
    // A zone without transitions keeps the full int64 span, so nearly every later call is answered
    // from the cache. The extra millisecond makes a transition exactly at t count as the previous
    // one, since previousTransition looks strictly before its argument.
    if (zone_.hasTransitions()) {
        // Transitions fall on whole seconds: the one at or before t, the one after.
        const auto prev = zone_.previousTransition(at.addMSecs(1));
        if (prev.atUtc.isValid()) from = prev.atUtc.toMSecsSinceEpoch() * 1000;
        const auto next = zone_.nextTransition(at);
        if (next.atUtc.isValid()) to = next.atUtc.toMSecsSinceEpoch() * 1000;
        if (from > t || to <= t) {  // the zone data disagree: cache nothing
            from = t;
            to = t + 1;
        }
    }
    cacheFrom_ = from;
    cacheTo_ = to;
    cacheOffset_ = offset;
    return offset;
}

LocalDateTime LocalTimeZone::toLocal(std::int64_t t) const {
    LocalDateTime r;
    r.offsetSeconds = offsetSecondsAt(t);
    // Shifting by the offset lets the UTC day arithmetic yield local fields. With offset 0, t = -1
    // gives day -1 and a rest of 86399999999, which is 1969-12-31 23:59:59.999999.
    const std::int64_t local = t + std::int64_t(r.offsetSeconds) * kMicrosPerSecond;
    const std::int64_t days = floorDiv(local, kMicrosPerDay);
    std::int64_t rest = local - days * kMicrosPerDay;
    civilFromDays(days, r.year, r.month, r.day);
    r.micros = static_cast<int>(rest % kMicrosPerSecond);
    rest /= kMicrosPerSecond;
    r.second = static_cast<int>(rest % 60);
    rest /= 60;
    r.minute = static_cast<int>(rest % 60);
    r.hour = static_cast<int>(rest / 60);
    return r;
}

std::optional<std::int64_t> LocalTimeZone::fromLocal(int year, int month, int day, int hour, int minute, int second,
                                                     int micros) const {
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59 || micros < 0 || micros > 999'999)
        return std::nullopt;
    // The wall time is first counted as if it were UTC; the right offset is still to be
    // subtracted.
    const std::int64_t wall = daysFromCivil(year, month, day) * kMicrosPerDay +
                              ((std::int64_t(hour) * 60 + minute) * 60 + second) * kMicrosPerSecond + micros;
    // The offsets on either side of any transition near this wall time.
    const std::int64_t before = std::int64_t(offsetSecondsAt(wall - kMicrosPerDay)) * kMicrosPerSecond;
    const std::int64_t after = std::int64_t(offsetSecondsAt(wall + kMicrosPerDay)) * kMicrosPerSecond;
    const std::int64_t tBefore = wall - before;
    const std::int64_t tAfter = wall - after;
    // A candidate is real only if the zone uses, at that instant, the offset it was computed with.
    const bool beforeFits = std::int64_t(offsetSecondsAt(tBefore)) * kMicrosPerSecond == before;
    const bool afterFits = std::int64_t(offsetSecondsAt(tAfter)) * kMicrosPerSecond == after;
    // When clocks go back from +02:00 to +01:00 at 01:00 UTC, 02:30 occurs twice, at 00:30 and
    // 01:30 UTC; the earlier is returned. Away from transitions both candidates are equal.
    if (beforeFits && afterFits) return std::min(tBefore, tAfter);
    if (beforeFits) return tBefore;
    if (afterFits) return tAfter;
    // When clocks go from +01:00 to +02:00 at 01:00 UTC, 02:30 does not exist; the candidates are
    // 01:30 and 00:30 UTC, and the later one reads as 03:30 local.
    return std::max(tBefore, tAfter);  // in a gap: move forward
}

// Works on local minutes because offsets need not be whole hours: at +05:30, 05:15 UTC is 10:45
// local, and the result is 04:30 UTC, not 05:00.
std::int64_t LocalTimeZone::startOfLocalHour(std::int64_t t) const {
    const LocalDateTime l = toLocal(t);
    return t - (std::int64_t(l.minute) * 60 + l.second) * kMicrosPerSecond - l.micros;
}

void appendIsoLocalTime(std::string& out, const LocalDateTime& t) {
    appendN(out, std::clamp(t.year, 0, 9999), 4);
    out.push_back('-');
    append2(out, t.month);
    out.push_back('-');
    append2(out, t.day);
    out.push_back('T');
    append2(out, t.hour);
    out.push_back(':');
    append2(out, t.minute);
    out.push_back(':');
    append2(out, t.second);
    out.push_back('.');
    appendN(out, t.micros / 1000, 3);
    // Microseconds appear only when milliseconds cannot hold the value: 5000 gives ".005", 5020
    // gives ".005020".
    if (t.micros % 1000 != 0) appendN(out, t.micros % 1000, 3);
}

void appendUtcOffset(std::string& out, int offsetSeconds) {
    out.push_back(offsetSeconds < 0 ? '-' : '+');
    // The sign is written separately, so -1800 becomes "-00:30"; seconds of an offset are dropped.
    const int abs = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    append2(out, abs / 3600);
    out.push_back(':');
    append2(out, (abs % 3600) / 60);
}

std::optional<std::int64_t> parseIsoDateTime(std::string_view s, const LocalTimeZone& zone) {
    std::size_t pos = 0;
    int year, month, day, hour, minute, second = 0;
    if (!readDigits(s, pos, 4, year) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!readDigits(s, pos, 2, month) || pos >= s.size() || s[pos++] != '-') return std::nullopt;
    if (!readDigits(s, pos, 2, day) || pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' '))
        return std::nullopt;
    ++pos;
    if (!readDigits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != ':') return std::nullopt;
    if (!readDigits(s, pos, 2, minute)) return std::nullopt;
    std::int64_t micros = 0;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!readDigits(s, pos, 2, second)) return std::nullopt;
        if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
            ++pos;
            const std::size_t start = pos;
            std::int64_t scaled = 0;
            int digits = 0;
            bool roundUp = false;
            while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
                if (digits < 6) {
                    scaled = scaled * 10 + (s[pos] - '0');
                    ++digits;
                } else if (digits == 6) {
                    // Only the seventh digit decides the rounding; further digits are skipped.
                    // ".1234567" becomes 123457.
                    roundUp = s[pos] >= '5';
                    ++digits;
                }
                ++pos;
            }
            if (pos == start) return std::nullopt;
            // Short fractions are scaled up to microseconds: ".5" becomes 500000.
            for (int d = std::min(digits, 6); d < 6; ++d) scaled *= 10;
            micros = scaled + (roundUp ? 1 : 0);
        }
    }
    if (hour == 24 && minute == 0 && second == 0 && micros == 0) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return std::nullopt;
    const std::int64_t wall = daysFromCivil(year, month, day) * kMicrosPerDay +
                              ((std::int64_t(hour) * 60 + minute) * 60 + second) * kMicrosPerSecond + micros;
    if (pos == s.size()) {
        // Text without a zone is local time. The fraction is added afterwards because rounding
        // ".9999999" gives 1000000, which fromLocal would reject; the addition carries it into the
        // next second.
        auto base = zone.fromLocal(year, month, day, hour, minute, second);
        if (!base) return std::nullopt;
        return *base + micros;
    }
    if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size() ? std::optional(wall) : std::nullopt;
    if (s[pos] != '+' && s[pos] != '-') return std::nullopt;
    const int sign = s[pos++] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!readDigits(s, pos, 2, oh)) return std::nullopt;
    // Offset minutes and their colon are optional, so "+05", "+0530" and "+05:30" are accepted.
    if (pos < s.size()) {
        if (s[pos] == ':') ++pos;
        if (!readDigits(s, pos, 2, om)) return std::nullopt;
    }
    if (pos != s.size() || oh > 23 || om > 59) return std::nullopt;
    // Local time is UTC plus offset, so the offset is subtracted: 12:00+05:30 is 06:30 UTC.
    return wall - sign * (std::int64_t(oh) * 3600 + om * 60) * kMicrosPerSecond;
}

}  // namespace app
