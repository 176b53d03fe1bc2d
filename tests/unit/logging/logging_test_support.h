#pragma once
// Shared pieces of the logging tests: one window's asynchronous environment on
// virtual time, and instants built from a zone's local wall-clock time.
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <cstdint>

#include "async/async.h"

namespace loggingtest {

struct VirtualWindow {
    explicit VirtualWindow(std::int64_t wallMicros = 1'736'212'502'000'000) : scheduler(wallMicros) {
        scheduler.attachMicrotasks(&microtasks);
    }
    async::VirtualScheduler scheduler;
    async::MicrotaskQueue microtasks;
    async::Context context{scheduler, microtasks};
};

// The instant of a local wall-clock time in zone (Qt's own conversion, so the
// tests do not lean on the code under test).
inline std::int64_t at(const QTimeZone& zone, int y, int mo, int d, int h, int mi, int s, int micros = 0) {
    const QDateTime dt(QDate(y, mo, d), QTime(h, mi, s), zone);
    return dt.toMSecsSinceEpoch() * 1000 + micros;
}

}  // namespace loggingtest
