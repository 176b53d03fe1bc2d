/*
 * Tells a tap from a drag and measures the vertical speed at the end of a drag. A press starts a
 * gesture, moves may turn it into a drag once, and a release or cancel ends it; moves and releases
 * outside a gesture are ignored. The tracker stamps each event with the steady clock and turns the
 * results into signals.
 */
#include "feature/parts/classroom/mobile/ongoing/phone_touch_gesture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace app {

void PhoneTouchGesture::press(QPointF at, std::int64_t steadyMicros) {
    active_ = true;
    dragging_ = false;
    pressedAt_ = at;
    samples_.clear();
    record(at, steadyMicros);
}

bool PhoneTouchGesture::move(QPointF at, std::int64_t steadyMicros) {
    if (!active_) return false;
    record(at, steadyMicros);
    if (dragging_) return false;
    const QPointF moved = at - pressedAt_;
    // The larger of the two axis distances counts, not the diagonal, and it must exceed the slop;
    // exactly the slop is still a tap.
    if (std::max(std::abs(moved.x()), std::abs(moved.y())) <= kDragSlop) return false;
    dragging_ = true;
    // True is returned once per gesture, so dragStarted is emitted a single time.
    return true;
}

std::optional<PhoneTouchGesture::End> PhoneTouchGesture::release(QPointF at, std::int64_t steadyMicros) {
    if (!active_) return std::nullopt;
    record(at, steadyMicros);
    End end;
    end.tap = !dragging_;
    end.drag = dragging_;
    end.velocityY = dragging_ ? velocityY() : 0;
    // Has to come after the velocity is computed, because it clears the samples and the drag flag.
    cancel();
    return end;
}

void PhoneTouchGesture::cancel() {
    active_ = false;
    dragging_ = false;
    samples_.clear();
}

void PhoneTouchGesture::record(QPointF at, std::int64_t micros) {
    samples_.push_back({micros, at.y()});
    // Only the last window counts.
    const std::int64_t oldest = micros - std::chrono::microseconds(kVelocityWindow).count();
    std::erase_if(samples_, [oldest](const Sample& s) { return s.micros < oldest; });
}

// Slope of the least-squares line through the samples, in units per second, positive downwards.
// Samples at 0, 10 and 20 ms with y = 0, 5 and 10 give a covariance of 0.1 and a variance of
// 0.0002, so 500.
double PhoneTouchGesture::velocityY() const {
    if (samples_.size() < 2) return 0;
    const std::int64_t origin = samples_.front().micros;
    double meanT = 0;
    double meanY = 0;
    for (const Sample& s : samples_) {
        meanT += static_cast<double>(s.micros - origin) / 1e6;
        meanY += s.y;
    }
    meanT /= static_cast<double>(samples_.size());
    meanY /= static_cast<double>(samples_.size());
    double covariance = 0;
    double variance = 0;
    for (const Sample& s : samples_) {
        const double t = static_cast<double>(s.micros - origin) / 1e6 - meanT;
        covariance += t * (s.y - meanY);
        variance += t * t;
    }
    // Samples that all carry the same time have no slope, and dividing would fail.
    return variance > 0 ? covariance / variance : 0;
}

PhoneTouchTracker::PhoneTouchTracker(QObject* parent) : PhoneTouchTracker(ViewServices(), parent) {}

PhoneTouchTracker::PhoneTouchTracker(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {}

std::int64_t PhoneTouchTracker::now() const {
    const async::Context* context = services().context();
    // Without a context every event gets time 0: taps and drags are still told apart, but the
    // velocity is 0.
    return context ? context->clock().steadyMicros() : 0;
}

void PhoneTouchTracker::press(QPointF at) { gesture_.press(at, now()); }

void PhoneTouchTracker::move(QPointF at) {
    if (gesture_.move(at, now())) Q_EMIT dragStarted();
}

void PhoneTouchTracker::release(QPointF at) {
    const std::optional<PhoneTouchGesture::End> end = gesture_.release(at, now());
    if (!end) return;
    if (end->tap) Q_EMIT tapped();
    else Q_EMIT dragEnded(end->velocityY);
}

void PhoneTouchTracker::cancel() { gesture_.cancel(); }

}  // namespace app
