/*
 * Computes a timed progress from a scheduler's clock instead of counting ticks: start() picks a
 * time source and records the start time, and progress() derives the fraction from the time
 * elapsed since. Ticks exist to announce changes and to detect the end; each one schedules the
 * next until the runs are over. Whenever the animation is not running, or its time source is gone,
 * stoppedProgress_ supplies the value instead. Each use of the scheduler after start() first
 * checks that it still exists, because the window's context can close in between.
 */
#include "feature/components/kit/paint/window_animation.h"

#include <QCoreApplication>
#include <QQmlEngine>

#include <algorithm>

#include "feature/components/view_controller.h"

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr async::Micros kTick = 16ms;
constexpr const char* kHolderName = "_velmoraAnimationScheduler";

// A real scheduler kept by an engine (or the application) for animations
// whose engine carries no window services.
class SchedulerHolder final : public QObject {
public:
    explicit SchedulerHolder(QObject* owner) : QObject(owner) { setObjectName(QString::fromLatin1(kHolderName)); }
    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    // Declared after the scheduler and so destroyed before it: weak copies have expired by the
    // time the scheduler goes.
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    // Finds the owner's holder among its direct children or adds one, so animations on the same
    // engine share a scheduler. The owner deletes it as its child.
    static SchedulerHolder& of(QObject& owner) {
        for (QObject* child : owner.children()) {
            if (auto* holder = dynamic_cast<SchedulerHolder*>(child)) return *holder;
        }
        return *new SchedulerHolder(&owner);
    }
};

}  // namespace

struct WindowAnimation::Source {
    async::Scheduler* scheduler = nullptr;
    std::weak_ptr<void> alive;
    bool guarded = false;  // false: the scheduler outlives the animation
    bool usable() const { return scheduler && (!guarded || !alive.expired()); }
};

WindowAnimation::WindowAnimation(QObject* parent) : QObject(parent) {}

WindowAnimation::WindowAnimation(async::Scheduler& scheduler, QObject* parent)
    : QObject(parent), given_(&scheduler) {}

WindowAnimation::~WindowAnimation() { cancelTimer(); }

void WindowAnimation::setDuration(int ms) {
    if (ms == duration_) return;
    duration_ = ms;
    Q_EMIT durationChanged();
    // A running animation keeps its start time, so progress can jump: 100 ms in, going from 200 to
    // 400 ms moves it from 0.5 to 0.25.
    if (running_) Q_EMIT progressChanged();
}

void WindowAnimation::setLoops(int loops) {
    if (loops == loops_) return;
    loops_ = loops;
    Q_EMIT loopsChanged();
}

void WindowAnimation::setEasing(int type) {
    if (type == easing_) return;
    easing_ = type;
    Q_EMIT easingChanged();
    // Sent even at rest, because value() also puts a stopped progress through the curve.
    Q_EMIT progressChanged();
}

void WindowAnimation::setReversed(bool reversed) {
    if (reversed == reversed_) return;
    reversed_ = reversed;
    Q_EMIT reversedChanged();
    if (running_) Q_EMIT progressChanged();
}

void WindowAnimation::setScheduler(async::Scheduler* scheduler) { given_ = scheduler; }

bool WindowAnimation::resolveSource() {
    auto source = std::make_unique<Source>();
    if (given_) {
        source->scheduler = given_;
    } else {
        QQmlEngine* engine = qmlEngine(this);
        // Null both when the engine has no services and when its window's context has closed;
        // either way the engine's own holder is used below.
        const async::Context* context = engine ? ViewServices::of(*engine).context() : nullptr;
        if (context) {
            source->scheduler = &context->scheduler();
            source->alive = context->alive();
            source->guarded = true;
        } else if (QObject* owner = engine ? static_cast<QObject*>(engine) : QCoreApplication::instance()) {
            SchedulerHolder& holder = SchedulerHolder::of(*owner);
            source->scheduler = holder.scheduler.get();
            source->alive = holder.alive;
            source->guarded = true;
        } else {
            // No application at all: nothing would run its timers, but the
            // clock still answers.
            static const std::unique_ptr<async::Scheduler> lonely = async::makeRealScheduler();
            source->scheduler = lonely.get();
        }
    }
    source_ = std::move(source);
    return source_->usable();
}

std::int64_t WindowAnimation::now() const {
    // Without a usable clock this gives the start time, which makes the elapsed time zero.
    return source_ && source_->usable() ? source_->scheduler->clock().steadyMicros() : startMicros_;
}

// With 200 ms and 2 loops, 250 ms is in run 1 (counted from 0) at 50/200 = 0.25, or 0.75 reversed;
// at 400 ms, 400/200 = 2 reaches the loop count and f stays 1. A zero length is over at once, even
// when looping forever, which also keeps the division and modulo away from zero.
qreal WindowAnimation::fractionAt(std::int64_t elapsed, bool* over) const {
    const std::int64_t length = std::int64_t(std::max(duration_, 0)) * 1000;
    const std::int64_t runs = loops_ == -1 ? -1 : std::max(loops_, 1);
    elapsed = std::max<std::int64_t>(elapsed, 0);
    qreal f = 1;
    *over = length == 0 || (runs != -1 && elapsed / length >= runs);
    if (!*over) f = qreal(elapsed % length) / qreal(length);
    return reversed_ ? 1 - f : f;
}

qreal WindowAnimation::progress() const {
    if (!running_ || !source_ || !source_->usable()) return stoppedProgress_;
    bool over = false;
    return fractionAt(now() - startMicros_, &over);
}

qreal WindowAnimation::value() const {
    return QEasingCurve(static_cast<QEasingCurve::Type>(easing_)).valueForProgress(progress());
}

void WindowAnimation::start() {
    if (running_) return;
    if (!resolveSource()) return;
    startMicros_ = now();
    // What progress() falls back to if the time source disappears before the first tick.
    stoppedProgress_ = reversed_ ? 1 : 0;
    running_ = true;
    schedule();
    Q_EMIT progressChanged();
    Q_EMIT runningChanged();
}

void WindowAnimation::stop() {
    if (!running_) return;
    // Must come before running_ is cleared: from then on progress() returns stoppedProgress_
    // itself.
    if (source_ && source_->usable()) stoppedProgress_ = progress();
    cancelTimer();
    running_ = false;
    Q_EMIT progressChanged();
    Q_EMIT runningChanged();
}

void WindowAnimation::restart() {
    stop();
    start();
}

void WindowAnimation::schedule() {
    // The next tick in 16 ms, or at the end of the current run when sooner,
    // so that the last value shown is the end value.
    const std::int64_t length = std::int64_t(std::max(duration_, 0)) * 1000;
    const std::int64_t elapsed = std::max<std::int64_t>(now() - startMicros_, 0);
    std::int64_t delay = kTick.count();
    // For a 250 ms run at 240 ms, 10 ms remain, so the tick comes after 10 ms instead of 16.
    if (length > 0) delay = std::min(delay, length - elapsed % length);
    if (length == 0) delay = 0;
    // The weak token lets a callback that fires after the animation's destruction return before
    // touching a member. timer_ is zeroed before tick(), which may store the id of a new timer
    // there.
    timer_ = source_->scheduler->callAfter(async::Micros(delay), [this, alive = life_.weak()] {
        if (!async::stillAlive(alive)) return;
        timer_ = 0;
        tick();
    });
}

void WindowAnimation::tick() {
    if (!running_) return;
    if (!source_ || !source_->usable()) {
        // The window's context is gone: freeze at the last tick's value.
        running_ = false;
        Q_EMIT progressChanged();
        Q_EMIT runningChanged();
        return;
    }
    bool over = false;
    const qreal f = fractionAt(now() - startMicros_, &over);
    if (!over) {
        stoppedProgress_ = f;
        // Scheduled before the signal, so a handler calling stop() or restart() cancels this timer
        // and none is left running beside a new one.
        schedule();
        Q_EMIT progressChanged();
        return;
    }
    stoppedProgress_ = f;
    // Cleared before the signals, so a finished() handler can call start(), which does nothing
    // while running.
    running_ = false;
    Q_EMIT progressChanged();
    Q_EMIT runningChanged();
    Q_EMIT finished();
}

void WindowAnimation::cancelTimer() {
    if (timer_ != 0 && source_ && source_->usable()) source_->scheduler->cancel(timer_);
    timer_ = 0;
}

}  // namespace app
