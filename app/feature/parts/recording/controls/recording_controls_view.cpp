/*
 * Turns slider and button input into operations of the shared RecordingCubit and derives what the
 * bar shows from its state. A drag is held in drag_; release() turns it into pending_ and sets
 * seeking_, and the callback at the end of the seek clears both, so that the playhead shows again.
 * The buttons go through runGuarded(). The coroutines are static and hold their own copies of the
 * cubit pointer and the texts, so they need nothing of the controller while they wait.
 */
#include "feature/parts/recording/controls/recording_controls_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "core/i18n/translations_tree.h"
#include "feature/parts/recording/timeline/recording_time_format.h"

namespace app {

QString formatRecordingPlaybackTime(double milliseconds) {
    // Not a number, or below 0, reads as 0; the cap keeps the conversion defined.
    const double ms = std::isnan(milliseconds) ? 0.0 : std::clamp(milliseconds, 0.0, 9.0e18);
    return formatRecordingHms(RecordingPosition(static_cast<std::int64_t>(ms)));
}

RecordingControlsController::RecordingControlsController(ViewServices view, std::shared_ptr<RecordingCubit> cubit,
                                                         std::function<const Translations&()> texts,
                                                         QObject* parent)
    : ViewController(std::move(view), parent), cubit_(std::move(cubit)), texts_(std::move(texts)) {
    states_ = cubit_->listen([this](const RecordingCubitState&) { Q_EMIT changed(); });
}

RecordingControlsController::~RecordingControlsController() {
    // The subscription ends before unmount(), so a state emitted from then on raises no changed()
    // on an object being destroyed.
    states_.cancel();
    unmount();
}

double RecordingControlsController::total() const {
    const auto& timeline = cubit_->state().timeline;
    return timeline ? static_cast<double>(timeline->duration().count()) : 0.0;
}

double RecordingControlsController::shownPosition() const {
    // At most one of the two is set: beginDrag() clears pending_, and release() clears drag_
    // before it fills pending_.
    if (drag_) return *drag_;
    if (pending_) return *pending_;
    return static_cast<double>(cubit_->state().currentPosition.count());
}

QString RecordingControlsController::positionText() const {
    // Rounded first, because the formatter drops fractions: 1999.6 ms reads as 00:00:02, not
    // 00:00:01.
    return formatRecordingPlaybackTime(std::round(shownPosition()));
}

double RecordingControlsController::sliderTo() const {
    const double t = total();
    return t > 0 ? t : 1.0;
}

double RecordingControlsController::sliderValue() const {
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A shown position of 6200 with a total of 5000 gives 5000.
    return std::clamp(shownPosition(), 0.0, std::max(0.0, total()));
}

void RecordingControlsController::beginDrag(double value) {
    if (seeking_) return;
    drag_ = value;
    pending_.reset();
    Q_EMIT changed();
}

void RecordingControlsController::moveDrag(double value) {
    // A move without a begun drag is dropped, so one arriving after release() cannot bring drag_
    // back.
    if (seeking_ || !drag_) return;
    drag_ = value;
    Q_EMIT changed();
}

void RecordingControlsController::release(double value) {
    // No earlier beginDrag() is required: a release alone seeks too.
    if (seeking_ || !isMounted()) return;
    drag_.reset();
    const double target = std::clamp(value, 0.0, sliderTo());
    // Keeps the slider at the target while the seek runs; without it the slider would fall back to
    // the old playhead.
    pending_ = target;
    seeking_ = true;
    Q_EMIT changed();
    // The seek may end after the controller is destroyed; the callback tests this token before it
    // touches a member.
    const std::weak_ptr<void> alive = life_.weak();
    launch(&RecordingControlsController::seekTo, cubit_, RecordingPosition(std::llround(target)), texts_,
           std::function<void()>([this, alive] {
               if (!async::stillAlive(alive)) return;
               pending_.reset();
               seeking_ = false;
               Q_EMIT changed();
           }));
}

QCoro::Task<void> RecordingControlsController::seekTo(ViewHandle view, std::shared_ptr<RecordingCubit> cubit,
                                                      RecordingPosition target,
                                                      std::function<const Translations&()> texts,
                                                      std::function<void()> done) {
    bool failed = false;
    try {
        co_await cubit->seek(target);
    } catch (...) {
        failed = true;
    }
    // done() runs after a failure as well, otherwise seeking_ would stay true and the slider would
    // ignore all further input.
    if (failed && view.alive()) view.toast().error(texts().recording.controls.seekFailed());
    done();
}

void RecordingControlsController::togglePlayback() {
    // The failure names what the button showed when it was pressed.
    if (playing())
        runGuarded([](RecordingCubit& c) { return c.togglePlayback(); },
                   [](const Translations& t) { return t.recording.controls.pauseFailed(); });
    else
        runGuarded([](RecordingCubit& c) { return c.togglePlayback(); },
                   [](const Translations& t) { return t.recording.controls.playFailed(); });
}

void RecordingControlsController::toggleMuted() {
    if (muted())
        runGuarded([](RecordingCubit& c) { return c.toggleMuted(); },
                   [](const Translations& t) { return t.recording.controls.unmuteFailed(); });
    else
        runGuarded([](RecordingCubit& c) { return c.toggleMuted(); },
                   [](const Translations& t) { return t.recording.controls.muteFailed(); });
}

void RecordingControlsController::setPlaybackRate(double rate) {
    runGuarded([rate](RecordingCubit& c) { return c.setPlaybackRate(rate); },
               [](const Translations& t) { return t.recording.controls.playbackRateFailed(); });
}

void RecordingControlsController::runGuarded(Operation operation, FailureText failure) {
    // FailureText is a plain function pointer, so the lambdas given for it cannot capture; the
    // text is built only once the operation has failed.
    launch(&RecordingControlsController::guarded, cubit_, std::move(operation), texts_, failure);
}

QCoro::Task<void> RecordingControlsController::guarded(ViewHandle view, std::shared_ptr<RecordingCubit> cubit,
                                                       Operation operation,
                                                       std::function<const Translations&()> texts,
                                                       FailureText failure) {
    bool failed = false;
    try {
        // The operation and the cubit pointer are parameters taken by value, so a captured rate
        // and the cubit both live until the awaited task ends.
        co_await operation(*cubit);
    } catch (...) {
        failed = true;
    }
    if (failed && view.alive()) view.toast().error(failure(texts()));
}

}  // namespace app
