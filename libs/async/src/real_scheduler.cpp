// Production scheduler: one precise Qt timer per callback, owned by a hidden
// QObject so that destroying the scheduler drops every pending callback.
#include <QCoreApplication>
#include <QObject>
#include <QTimerEvent>
#include <QtDebug>

#include <climits>
#include <unordered_map>

#include "async/async.h"

namespace async {
namespace {

std::int64_t steadyNowMicros() {
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class SystemClock final : public Clock {
public:
    std::int64_t nowMicros() const override {
        return std::chrono::duration_cast<Micros>(std::chrono::system_clock::now().time_since_epoch()).count();
    }
    std::int64_t steadyMicros() const override { return steadyNowMicros(); }
};

// Qt timers take whole milliseconds in an int: round up (never fire early)
// and arm in steps when the delay is longer than one timer can hold.
int timerIntervalMs(std::int64_t remainingMicros) {
    if (remainingMicros <= 0) return 0;
    const std::int64_t ms = (remainingMicros + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

class TimerHost final : public QObject {
public:
    struct Entry {
        TimerId id;
        std::int64_t deadline;  // steady micros
        std::function<void()> fn;
    };

    TimerId add(Micros delay, std::function<void()> fn) {
        const TimerId id = ++lastId_;
        const std::int64_t d = delay.count() < 0 ? 0 : delay.count();
        arm(Entry{id, steadyNowMicros() + d, std::move(fn)}, d);
        return id;
    }

    void remove(TimerId id) {
        auto it = qtIdById_.find(id);
        if (it == qtIdById_.end()) return;
        killTimer(it->second);
        entries_.erase(it->second);
        qtIdById_.erase(it);
    }

protected:
    void timerEvent(QTimerEvent* e) override {
        const int qtId = e->timerId();
        killTimer(qtId);
        auto it = entries_.find(qtId);
        if (it == entries_.end()) return;
        Entry entry = std::move(it->second);
        entries_.erase(it);
        qtIdById_.erase(entry.id);
        const std::int64_t remaining = entry.deadline - steadyNowMicros();
        if (remaining > 0) {  // a long delay armed in steps, or an early wake-up
            arm(std::move(entry), remaining);
            return;
        }
        // Exceptions must not cross Qt's event dispatch.
        try {
            entry.fn();
        } catch (const std::exception& ex) {
            qWarning("async: scheduler callback threw: %s", ex.what());
        } catch (...) {
            qWarning("async: scheduler callback threw an unknown exception");
        }
    }

private:
    void arm(Entry entry, std::int64_t remainingMicros) {
        const int qtId = startTimer(timerIntervalMs(remainingMicros), Qt::PreciseTimer);
        if (qtId == 0) {
            qWarning("async: could not start a Qt timer; callback dropped");
            return;
        }
        qtIdById_[entry.id] = qtId;
        entries_.emplace(qtId, std::move(entry));
    }

    TimerId lastId_ = 0;
    std::unordered_map<int, Entry> entries_;
    std::unordered_map<TimerId, int> qtIdById_;
};

class RealScheduler final : public Scheduler {
public:
    const Clock& clock() const override { return clock_; }
    // The callback runs inside the context that scheduled it, or not at all
    // once that context has ended.
    TimerId callAfter(Micros delay, std::function<void()> fn) override {
        return host_.add(delay, bindToCurrent(std::move(fn)));
    }
    void cancel(TimerId id) override { host_.remove(id); }

private:
    SystemClock clock_;
    TimerHost host_;
};

}  // namespace

std::unique_ptr<Scheduler> makeRealScheduler() { return std::make_unique<RealScheduler>(); }

}  // namespace async
