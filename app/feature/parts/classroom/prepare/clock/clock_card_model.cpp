/*
 * Derives the clock card's texts from a start, an end and the current time. The time setters store
 * a value, emit and call refresh(), so that the effect on hasEnded() starts or stops the ticker.
 * Each tick reads the time anew instead of adding a second, so late ticks do not add up to an
 * error.
 */
#include "feature/parts/classroom/prepare/clock/clock_card_model.h"

#include <QChar>
#include <QDateTime>

#include <chrono>
#include <cmath>
#include <utility>

namespace app {

QString formatClockDuration(std::int64_t ms) {
    if (ms < 0) ms = 0;
    // Rounds down: 61,999 ms counts as 61 s and reads "01 : 01".
    const std::int64_t seconds = ms / 1000;
    return QStringLiteral("%1 : %2")
        .arg(qint64(seconds / 60), 2, 10, QLatin1Char('0'))
        .arg(qint64(seconds % 60), 2, 10, QLatin1Char('0'));
}

ClockCardModel::ClockCardModel(QObject* parent) : ViewController(parent) { init(); }

ClockCardModel::ClockCardModel(ViewServices services, QObject* parent) : ViewController(std::move(services), parent) {
    init();
}

// The effect's clean-up stops clock_, a member that no longer exists when the base destructor
// runs.
ClockCardModel::~ClockCardModel() { unmount(); }

void ClockCardModel::init() {
    // `now` from the scope's clock: at mount and for a new scope.
    effect([this] { return scope_.data(); }, [this] { setNow(readNow()); });
    // The 1-s clock while the training has not ended.
    effect([this] { return hasEnded(); },
           [this]() -> std::function<void()> {
               if (hasEnded()) return {};
               clock_.start(services(), std::chrono::milliseconds(kTickMs), [this] { tick(); });
               return [this] { clock_.stop(); };
           });
}

void ClockCardModel::setScope(ClassroomFrameScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

void ClockCardModel::setStartTime(const QVariant& ms) { setTime(startMs_, ms, &ClockCardModel::startTimeChanged); }

void ClockCardModel::setEndTime(const QVariant& ms) { setTime(endMs_, ms, &ClockCardModel::endTimeChanged); }

void ClockCardModel::setTime(std::optional<std::int64_t>& time, const QVariant& ms,
                             void (ClockCardModel::*changed)()) {
    // Compared after conversion, so going from undefined to a text, both none, emits nothing.
    const std::optional<std::int64_t> next = msOf(ms);
    if (next == time) return;
    time = next;
    Q_EMIT(this->*changed)();
    Q_EMIT clockChanged();
    refresh();
}

void ClockCardModel::setTotalDurationMs(double ms) {
    // NaN never equals itself; without the second test, setting it repeatedly would emit each
    // time.
    if (ms == totalMs_ || (std::isnan(ms) && std::isnan(totalMs_))) return;
    totalMs_ = ms;
    Q_EMIT totalDurationMsChanged();
}

// An end at or before the start never counts as ended, so the elapsed time then keeps growing with
// now.
bool ClockCardModel::hasEnded() const { return startMs_ && endMs_ && *startMs_ < *endMs_ && nowMs_ >= *endMs_; }

std::int64_t ClockCardModel::elapsedMs() const {
    if (hasEnded()) return *endMs_ - *startMs_;
    if (!startMs_) return 0;
    return *startMs_ < nowMs_ ? nowMs_ - *startMs_ : 0;
}

QString ClockCardModel::totalText() const {
    // Not a number (or beyond any real training): nothing to count.
    const bool usable = std::isfinite(totalMs_) && std::abs(totalMs_) < 1e15;
    return formatClockDuration(usable ? std::llround(totalMs_) : 0);
}

QVariant ClockCardModel::variantOf(const std::optional<std::int64_t>& ms) {
    // A double holds whole numbers exactly up to 2^53, far above the 3e14 that msOf() lets
    // through.
    return ms ? QVariant(double(*ms)) : QVariant();
}

std::optional<std::int64_t> ClockCardModel::msOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const double ms = value.toDouble();
        // Times of this world: ±3 × 10^14 ms is ±9,500 years.
        if (!std::isfinite(ms) || std::abs(ms) > 3e14) return std::nullopt;
        return std::llround(ms);
    }
    default:
        return std::nullopt;
    }
}

std::int64_t ClockCardModel::readNow() const {
    if (ClassroomFrameScope* scope = scope_) return scope->serverNowMs();
    // The scheduler's clock counts microseconds, hence the division; the system clock is the last
    // resort.
    if (const async::Context* ctx = services().context()) return ctx->scheduler().clock().nowMicros() / 1000;
    return QDateTime::currentMSecsSinceEpoch();
}

void ClockCardModel::setNow(std::int64_t now) {
    if (now == nowMs_) return;
    // Old values are read before nowMs_ changes. With a start of 0, moving from 1,200 to 1,900 ms
    // leaves "00 : 01" and emits nothing.
    const QString elapsed = elapsedText();
    const bool ended = hasEnded();
    nowMs_ = now;
    if (elapsedText() != elapsed || hasEnded() != ended) Q_EMIT clockChanged();
}

void ClockCardModel::tick() {
    setNow(readNow());
    // hasEnded may have changed: the clock effect then stops the ticker.
    refresh();
}

}  // namespace app
