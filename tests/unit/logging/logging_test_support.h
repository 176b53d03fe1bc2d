#pragma once
// Instants built from a zone's local wall-clock time, for the logging tests.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <cstdint>

namespace loggingtest {

// The instant of a local wall-clock time in zone (Qt's own conversion, so the
// tests do not lean on the code under test).
inline std::int64_t at(const QTimeZone& zone, int y, int mo, int d, int h, int mi, int s, int micros = 0) {
    const QDateTime dt(QDate(y, mo, d), QTime(h, mi, s), zone);
    return dt.toMSecsSinceEpoch() * 1000 + micros;
}

}  // namespace loggingtest
