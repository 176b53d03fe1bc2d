// Virtual time for tests: nothing happens until advance() moves the clock.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QtDebug>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "async/async.h"

namespace async {
namespace {

// Runs timers on a clock that moves only when told to, so a test decides when callbacks fire.
// callAfter files a callback under its due steady time, and advance walks that queue in due order,
// setting the clock to each due time before the call. Before each timer, and once more before it
// finishes, advance drains microtasks and queued Qt work, so follow-up work runs at the virtual
// time that caused it. The queue and dueById describe the same timers and must change together.
class VirtualClock final : public Clock {
public:
    std::int64_t nowMicros() const override { return wall; }
    std::int64_t steadyMicros() const override { return steady; }

    // Wall time shifts by the same distance as steady time: wall 1000 and steady 0 moved to 5 give
    // 1005 and 5. Targets at or before the present are ignored, so steady time cannot run
    // backwards here.
    void moveTo(std::int64_t steadyTarget) {
        if (steadyTarget <= steady) return;
        wall += steadyTarget - steady;
        steady = steadyTarget;
    }

    std::int64_t wall = 0;
    std::int64_t steady = 0;
};

// Counts queued Qt work (queued calls and custom posted events) so that a
// drain can tell whether another round of event processing is needed.
class QueuedWorkCounter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::MetaCall || e->type() >= QEvent::User) ++count;
        return QObject::eventFilter(watched, e);
    }
    std::uint64_t count = 0;
};

// Guards against queued work that keeps re-queueing itself forever.
constexpr int kMaxDrainRounds = 10000;

}  // namespace

struct VirtualScheduler::Impl {
    VirtualClock clock;
    TimerId lastId = 0;
    // (due steady time, id): ids grow, so ties keep scheduling order.
    std::map<std::pair<std::int64_t, TimerId>, std::function<void()>> queue;
    std::unordered_map<TimerId, std::int64_t> dueById;
    MicrotaskQueue* microtasks = nullptr;
    std::unique_ptr<QueuedWorkCounter> counter;

    void drain() {
        // Repeats because an event may queue microtasks and a microtask may queue events. It ends
        // after a round in which the filter counted nothing new and no microtask is left.
        for (int round = 0; round < kMaxDrainRounds; ++round) {
            if (microtasks) microtasks->drain();
            auto* app = QCoreApplication::instance();
            if (!app) return;
            if (!counter) {
                counter = std::make_unique<QueuedWorkCounter>();
                app->installEventFilter(counter.get());
            }
            const std::uint64_t before = counter->count;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (counter->count == before && (!microtasks || microtasks->empty())) return;
        }
        qWarning("async: VirtualScheduler stopped draining queued work that keeps re-queueing itself");
    }
};

VirtualScheduler::VirtualScheduler(std::int64_t startWallMicros) : d_(std::make_unique<Impl>()) {
    d_->clock.wall = startWallMicros;
}

VirtualScheduler::~VirtualScheduler() = default;

const Clock& VirtualScheduler::clock() const { return d_->clock; }

TimerId VirtualScheduler::callAfter(Micros delay, std::function<void()> fn) {
    const TimerId id = ++d_->lastId;
    const std::int64_t due = d_->clock.steady + std::max<std::int64_t>(0, delay.count());
    // As the real scheduler: inside the scheduling context, or not at all.
    d_->queue.emplace(std::make_pair(due, id), bindToCurrent(std::move(fn)));
    d_->dueById.emplace(id, due);
    return id;
}

void VirtualScheduler::cancel(TimerId id) {
    auto it = d_->dueById.find(id);
    if (it == d_->dueById.end()) return;
    d_->queue.erase(std::make_pair(it->second, id));
    d_->dueById.erase(it);
}

void VirtualScheduler::advance(Micros d) {
    const std::int64_t target = d_->clock.steady + std::max<std::int64_t>(0, d.count());
    for (;;) {
        d_->drain();
        auto it = d_->queue.begin();
        if (it == d_->queue.end() || it->first.first > target) break;
        // The timer leaves both maps before it runs, so cancelling itself is a no-op. Timers it
        // adds are seen by the next pass: a callback re-arming itself every 4, advanced by 10 from
        // 0, fires at 4 and 8.
        auto fn = std::move(it->second);
        d_->dueById.erase(it->first.second);
        d_->clock.moveTo(it->first.first);
        d_->queue.erase(it);
        fn();
    }
    d_->clock.moveTo(target);
}

void VirtualScheduler::runUntilIdle() { advance(Micros{0}); }

// Due times are steady, so this neither fires nor delays a timer.
void VirtualScheduler::setWallMicros(std::int64_t wall) { d_->clock.wall = wall; }

std::size_t VirtualScheduler::pendingCount() const { return d_->queue.size(); }

void VirtualScheduler::attachMicrotasks(MicrotaskQueue* q) { d_->microtasks = q; }

}  // namespace async
