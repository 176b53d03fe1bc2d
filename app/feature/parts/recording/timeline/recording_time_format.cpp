#include "feature/parts/recording/timeline/recording_time_format.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <limits>

#include "core/i18n/translations_tree.h"

namespace app {

namespace {

QString pad(std::int64_t value, int digits = 2) { return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0')); }

// The local date and time of an instant. QDateTime reads the system's zone
// (TZ included); the standard library of this compiler has no zone database.
QDateTime local(std::int64_t epochMs) { return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime); }

QString hms(const QTime& t) {
    return pad(t.hour()) + QLatin1Char(':') + pad(t.minute()) + QLatin1Char(':') + pad(t.second());
}

}  // namespace

QString formatRecordingClockHms(std::int64_t epochMs) { return hms(local(epochMs).time()); }

QString formatRecordingClockHm(std::int64_t epochMs) {
    const QTime t = local(epochMs).time();
    return pad(t.hour()) + QLatin1Char(':') + pad(t.minute());
}

QString formatRecordingClockHmsMillis(std::int64_t epochMs) {
    const QTime t = local(epochMs).time();
    return hms(t) + QLatin1Char('.') + pad(t.msec(), 3);
}

QString formatRecordingHeaderTimestamp(std::int64_t epochMs) {
    const QDateTime at = local(epochMs);
    return pad(at.date().month()) + QLatin1Char('-') + pad(at.date().day()) + QLatin1Char(' ') + hms(at.time());
}

QString formatRecordingHms(RecordingPosition duration) {
    const std::int64_t s = duration.count() > 0 ? duration.count() / 1000 : 0;
    return pad(s / 3600) + QLatin1Char(':') + pad(s % 3600 / 60) + QLatin1Char(':') + pad(s % 60);
}

QString formatRecordingDurationText(RecordingPosition duration, const Translations& texts) {
    const auto& t = texts.recording.duration;
    const std::int64_t s = duration.count() / 1000;  // toward zero: a negative duration keeps its sign
    if (s < 60) return t.seconds({s});
    const std::int64_t m = s / 60;
    if (m < 60) {
        const std::int64_t r = s - 60 * m;
        return r != 0 ? t.minutesSeconds({m, r}) : t.minutes({m});
    }
    const std::int64_t h = s / 3600;
    const std::int64_t q = m - 60 * h;
    return q != 0 ? t.hoursMinutes({h, q}) : t.hours({h});
}

std::vector<std::int64_t> recordingTimeMultiples(std::int64_t from, std::int64_t to, std::int64_t step,
                                                 std::int64_t maxCount) {
    std::vector<std::int64_t> out;
    if (from > to || step <= 0 || maxCount <= 0) return out;
    // Distances as unsigned: between any two 64-bit instants they fit.
    const auto distance = [](std::int64_t a, std::int64_t b) {
        return static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    };
    // A span of `count` steps holds up to floor(count) + 1 multiples.
    const double count = static_cast<double>(distance(from, to)) / static_cast<double>(step);
    if (count >= static_cast<double>(maxCount)) {
        const double factor = std::floor(count / static_cast<double>(maxCount)) + 1;
        if (factor >= static_cast<double>(std::numeric_limits<std::int64_t>::max() / step)) return out;
        step *= static_cast<std::int64_t>(factor);
    }
    // The first multiple not before `from` (also for instants before the epoch).
    const std::int64_t below = ((from % step) + step) % step;
    const std::int64_t ahead = below == 0 ? 0 : step - below;
    if (distance(from, to) < static_cast<std::uint64_t>(ahead)) return out;
    for (std::int64_t t = from + ahead;; t += step) {
        out.push_back(t);
        if (distance(t, to) < static_cast<std::uint64_t>(step)) break;
    }
    return out;
}

}  // namespace app
