/*
 * Records the training window's size at named stages and hands the records to the log sink with a
 * least spacing between them. The first size update records the initial stage and plans the timed
 * ones; a stage already overdue is recorded at once. Each record passes through the Outbox, which
 * delivers it directly or queues it behind a timer. The stage timers point at the tracker and are
 * cancelled with it, while the Outbox is shared with its own timer and can finish its queue
 * afterwards.
 */
#include "feature/parts/classroom/classroom_desktop_training_window_size_tracker.h"

#include <cmath>
#include <deque>
#include <stdexcept>
#include <utility>

#include "core/libraries/server_clock/server_clock.h"
#include "core/sls/sls.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

// A whole number as an integer ("1280", not "1280.0"), anything else as it is.
Json number(double value) {
    // The bound lies just under 2^53, up to which a double holds every whole number exactly, and
    // it keeps the cast within range.
    if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 9.0e15)
        return static_cast<std::int64_t>(value);
    return value;
}

}  // namespace

// The records on their way to the sink, spaced out on the window's
// scheduler. Kept alive by its pending timer, so that what is due still goes
// out after the tracker is gone; the timer stops with the window's context.
struct ClassroomDesktopTrainingWindowSizeTracker::Outbox : std::enable_shared_from_this<Outbox> {
    const async::Context* context;
    std::function<void(SlsLog)> track;
    async::Micros spacing;
    std::deque<SlsLog> waiting;
    // Steady time, so a correction of the wall clock cannot shorten or stretch the spacing. Empty
    // until the first delivery.
    std::optional<std::int64_t> lastSentSteadyMicros;
    bool armed = false;

    std::int64_t now() const { return context->clock().steadyMicros(); }

    void send(SlsLog log) {
        // A record goes straight out only when none is waiting; otherwise it would overtake
        // earlier stages.
        if (waiting.empty() && !armed && (!lastSentSteadyMicros || now() - *lastSentSteadyMicros >= spacing.count())) {
            deliver(std::move(log));
            return;
        }
        waiting.push_back(std::move(log));
        arm();
    }

    void deliver(SlsLog log) {
        // Stamped before track runs, so a record sent from inside track is already spaced from
        // this one.
        lastSentSteadyMicros = now();
        track(std::move(log));
    }

    void arm() {
        if (armed || waiting.empty()) return;
        armed = true;
        // With a spacing of 1,000,000, a last delivery at 5,000,000 and now at 5,200,000, the
        // timer waits 800,000 microseconds.
        const std::int64_t due = lastSentSteadyMicros ? *lastSentSteadyMicros + spacing.count() : now();
        async::Context::Scope scope(*context);
        context->scheduler().callAfter(async::Micros(due - now()), [self = shared_from_this()] {
            self->armed = false;
            if (self->waiting.empty()) return;
            SlsLog next = std::move(self->waiting.front());
            self->waiting.pop_front();
            self->deliver(std::move(next));
            // Runs after the delivery, so the next wait counts from the new stamp; with an empty
            // queue the chain ends.
            self->arm();
        });
    }
};

ClassroomDesktopTrainingWindowSizeTracker::ClassroomDesktopTrainingWindowSizeTracker(
    ClassroomParams params, std::optional<std::int64_t> trainingStartMs,
    ClassroomDesktopTrainingWindowSizeTrackerServices services)
    : params_(std::move(params)), trainingStartMs_(trainingStartMs), services_(std::move(services)) {
    if (!services_.context || !services_.track || !services_.nowMs)
        throw std::invalid_argument("ClassroomDesktopTrainingWindowSizeTracker: no context, track or clock");
    outbox_ = std::make_shared<Outbox>();
    outbox_->context = services_.context;
    outbox_->track = services_.track;
    outbox_->spacing = services_.spacing;
}

ClassroomDesktopTrainingWindowSizeTracker::~ClassroomDesktopTrainingWindowSizeTracker() { dispose(); }

void ClassroomDesktopTrainingWindowSizeTracker::updateWindowSize(QSizeF logical, QSizeF physical) {
    logical_ = logical;
    physical_ = physical;
    // Later calls only refresh the sizes; a stage reports the sizes held when it is recorded.
    if (started_) return;
    started_ = true;
    // The order matters: overdue stages are recorded inside schedule(), so they reach the outbox
    // in the order of these calls.
    record("initial");
    schedule("1m", 60'000);
    schedule("10m", 600'000);
    schedule("30m", 1'800'000);
}

void ClassroomDesktopTrainingWindowSizeTracker::recordBeforeEnd() { record("before_end"); }

void ClassroomDesktopTrainingWindowSizeTracker::dispose() {
    // The callbacks hold a bare pointer to the tracker, so they must be cancelled before it goes.
    for (async::TimerId id : timers_) services_.context->scheduler().cancel(id);
    timers_.clear();
}

void ClassroomDesktopTrainingWindowSizeTracker::schedule(const std::string& stage, std::int64_t offsetMs) {
    // For a window opened 15 minutes after the start, "1m" gives 60,000 - 900,000 = -840,000 and
    // is recorded now, while "30m" waits 900,000 ms.
    const std::int64_t delayMs = trainingStartMs_ ? *trainingStartMs_ + offsetMs - services_.nowMs() : offsetMs;
    if (delayMs <= 0) {
        record(stage);
        return;
    }
    async::Context::Scope scope(*services_.context);
    timers_.push_back(
        services_.context->scheduler().callAfter(std::chrono::milliseconds(delayMs), [this, stage] { record(stage); }));
}

void ClassroomDesktopTrainingWindowSizeTracker::record(const std::string& stage) {
    // The stage is marked before the sizes are checked, which is why a stage without a size is
    // spent.
    if (!recorded_.insert(stage).second) return;
    if (!logical_ || !physical_) return;
    SlsLog log;
    log.event = kEvent;
    Json& e = log.extra;
    e["bizId"] = params_.bizId;
    e["userType"] = std::string(params_.userType.name());
    e["stage"] = stage;
    e["trainingStartTime"] = trainingStartMs_ ? Json(*trainingStartMs_) : Json();
    e["trainingWindowLogicalWidth"] = number(logical_->width());
    e["trainingWindowLogicalHeight"] = number(logical_->height());
    e["trainingWindowPhysicalWidth"] = number(physical_->width());
    e["trainingWindowPhysicalHeight"] = number(physical_->height());
    // Without a positive width the ratio is left out, which avoids a division by zero. 2560
    // physical over 1280 logical gives 2.
    if (logical_->width() > 0)
        e["trainingWindowDevicePixelRatio"] = number(physical_->width() / logical_->width());
    outbox_->send(std::move(log));
}

}  // namespace app
