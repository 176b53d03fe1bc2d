/*
 * Builds a periodic tick from one-shot scheduler timers: each firing books the next timer and then
 * calls the callback.
 */
#include "feature/components/view_ticker.h"

#include <utility>

namespace app {

void ViewTicker::start(const ViewServices& services, std::chrono::milliseconds period, std::function<void()> onTick) {
    // Runs before services_ is replaced, since the old timer must be cancelled on the scheduler it
    // was booked with.
    stop();
    services_ = services;
    period_ = period;
    onTick_ = std::move(onTick);
    arm();
}

void ViewTicker::stop() {
    if (!timer_) return;
    if (const async::Context* ctx = services_.context()) ctx->scheduler().cancel(*timer_);
    timer_.reset();
}

void ViewTicker::arm() {
    const async::Context* ctx = services_.context();
    if (!ctx) return;
    timer_ = ctx->scheduler().callAfter(period_, [this, alive = life_.weak(), ctx] {
        if (!async::stillAlive(alive) || ctx->isClosed()) return;
        async::Context::Scope scope(*ctx);
        // Forgets the spent id first: if arm() finds no context, running() must turn false.
        timer_.reset();
        arm();
        // A copy: onTick may start the ticker anew.
        const std::function<void()> tick = onTick_;
        if (tick) tick();
    });
}

}  // namespace app
