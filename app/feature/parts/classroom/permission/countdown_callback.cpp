/*
 * Runs the countdown as a chain of one-shot timers: start() arms the first, and each expiry runs
 * tick(), which either takes off one step and arms the next, or goes idle and calls the callback.
 */
#include "feature/parts/classroom/permission/countdown_callback.h"

#include <utility>

namespace app {

CountdownCallback::CountdownCallback(const async::Context& context, std::function<void()> callback, QObject* parent)
    : QObject(parent), context_(async::ContextRef::of(context)), callback_(std::move(callback)) {}

CountdownCallback::~CountdownCallback() {
    life_.end();
    if (timer_ != 0) {
        if (const async::Context* ctx = context_.context()) ctx->scheduler().cancel(timer_);
    }
}

std::optional<int> CountdownCallback::countdownSeconds() const {
    if (!counting_) return std::nullopt;
    const int step = int(kStep.count());
    // Rounds up to whole steps: 2000 gives (2000 + 999) / 1000 = 2, and 1000 gives 1.
    return (remainingMs_ + step - 1) / step;
}

void CountdownCallback::start() {
    cancel();
    if (!context_.context()) return;
    counting_ = true;
    remainingMs_ = int(kDuration.count());
    arm();
    Q_EMIT changed();
}

void CountdownCallback::cancel() {
    if (timer_ != 0) {
        if (const async::Context* ctx = context_.context()) ctx->scheduler().cancel(timer_);
        timer_ = 0;
    }
    // Already idle: no signal is sent, so start() from idle emits changed() only once.
    if (!counting_ && remainingMs_ == 0) return;
    counting_ = false;
    remainingMs_ = 0;
    Q_EMIT changed();
}

void CountdownCallback::arm() {
    const async::Context* ctx = context_.context();
    if (!ctx) return;
    timer_ = ctx->scheduler().callAfter(kStep, [this, alive = life_.weak(), context = context_] {
        if (!async::stillAlive(alive)) return;
        // This timer has fired, so its id is cleared first; the cancel() in tick() would otherwise
        // try to cancel it.
        timer_ = 0;
        context.run([this] { tick(); });
    });
}

void CountdownCallback::tick() {
    if (remainingMs_ > int(kStep.count())) {
        remainingMs_ -= int(kStep.count());
        arm();
        Q_EMIT changed();
        return;
    }
    cancel();
    // A copy: the callback may end this countdown's owner.
    if (std::function<void()> callback = callback_) callback();
}

}  // namespace app
