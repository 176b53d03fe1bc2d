/*
 * Wraps a network video player so that a caller can seek and resume only once the target can
 * really be played. prepareForPlayback() takes the lock, seeks, then registers a Wait that the
 * player's notifications, a timer or close() may end; whichever comes first goes through finish(),
 * and the rest find it finished. Other calls pass straight to the player, and its changes are
 * republished to this controller's own listeners until it is closed.
 */
#include "feature/parts/recording/player/recording_video_player_controller.h"

#include <algorithm>

namespace app {

namespace {

std::chrono::milliseconds distance(std::chrono::milliseconds a, std::chrono::milliseconds b) {
    return a > b ? a - b : b - a;
}

}  // namespace

// One pending settle. It is held by waits_ and by its timer's callback until finish() lets both
// go.
struct RecordingVideoPlayerController::Wait {
    std::chrono::milliseconds target{0};
    async::Completer<void> done;
    async::TimerId timer = 0;
    async::Subscription listening;
    bool finished = false;
};

RecordingVideoPlayerController::RecordingVideoPlayerController(std::shared_ptr<NetworkVideoPlayer> player,
                                                               async::Scheduler& scheduler)
    : player_(std::move(player)), scheduler_(&scheduler) {
    if (!player_) throw std::invalid_argument("RecordingVideoPlayerController needs a player");
    playerChanges_ = player_->addListener([this] { handleVideoPlayerChanged(); });
}

RecordingVideoPlayerController::~RecordingVideoPlayerController() {
    // Ended first, so that a prepareForPlayback() still suspended sees the controller is gone
    // before it touches a member. The player is not disposed here; close() does that.
    life_.end();
    closed_ = true;
    playerChanges_.cancel();
    changes_.close();
    const auto waits = waits_;
    for (const auto& wait : waits) finish(wait, nullptr);
}

QCoro::Task<void> RecordingVideoPlayerController::initialize() {
    // The local copy keeps the player alive while this is suspended, even if the controller is
    // destroyed meanwhile. The other forwarding calls do the same.
    auto player = player_;
    co_await player->initialize();
}

QCoro::Task<void> RecordingVideoPlayerController::pause() {
    auto player = player_;
    co_await player->pause();
}

QCoro::Task<void> RecordingVideoPlayerController::setVolume(double volume) {
    auto player = player_;
    co_await player->setVolume(volume);
}

QCoro::Task<void> RecordingVideoPlayerController::setPlaybackSpeed(double speed) {
    auto player = player_;
    co_await player->setPlaybackSpeed(speed);
}

RecordingPlaybackControllerValue RecordingVideoPlayerController::playbackValue() const {
    const NetworkVideoPlayerValue v = player_->value();
    return RecordingPlaybackControllerValue{
        .position = v.position,
        .isPlaying = v.isPlaying,
        .isCompleted = v.isCompleted,
        .isInitialized = v.isInitialized,
        .volume = v.volume,
        .errorDescription = v.errorDescription,
    };
}

bool RecordingVideoPlayerController::isReady() const {
    const NetworkVideoPlayerValue v = player_->value();
    return v.isInitialized && !v.errorDescription;
}

bool RecordingVideoPlayerController::isPlayable(const NetworkVideoPlayerValue& value,
                                                std::chrono::milliseconds target) {
    if (!value.isInitialized || value.isBuffering || value.errorDescription) return false;
    if (distance(value.position, target) <= kSettleTolerance) return true;
    // Media that has ended may report a position short of a target at its end; the duration is
    // compared instead. A target far from the end still fails here, even when the media is
    // completed.
    return value.isCompleted && distance(value.duration, target) <= kSettleTolerance;
}

QCoro::Task<void> RecordingVideoPlayerController::prepareForPlayback(std::chrono::milliseconds target) {
    const std::weak_ptr<void> alive = life_.weak();
    // Held until the wait below is over: a second call cannot seek away from the first one's
    // target while that is still settling.
    auto guard = co_await lock_.lock();
    // The controller may have been closed or destroyed while this queued for the lock.
    if (!async::stillAlive(alive) || closed_) co_return;
    auto player = player_;
    co_await player->seekTo(target);
    if (!async::stillAlive(alive)) co_return;
    auto settled = waitUntilReadyForPlayback(target);
    co_await std::move(settled);
}

QCoro::Task<void> RecordingVideoPlayerController::waitUntilReadyForPlayback(std::chrono::milliseconds target) {
    if (closed_) co_return;
    const NetworkVideoPlayerValue now = player_->value();
    if (isPlayable(now, target)) co_return;
    if (now.errorDescription) throw RecordingPlayerStateError(*now.errorDescription);

    auto wait = std::make_shared<Wait>();
    wait->target = target;
    waits_.push_back(wait);
    // Bounds a seek that never settles, such as a player that stays buffering; the waiter then
    // gets the timeout error.
    wait->timer = scheduler_->callAfter(kSettleTimeLimit, [this, wait] {
        finish(wait, std::make_exception_ptr(RecordingPlayerSettleTimeout(kSettleTimeLimit)));
    });
    const std::weak_ptr<Wait> weakWait = wait;
    // Held weakly because the Wait owns this subscription: a strong pointer would make the two
    // keep each other alive.
    wait->listening = player_->addListener([this, weakWait] {
        if (auto w = weakWait.lock()) check(w);
    });
    // Looks again now that the listener is in place, so a change made during the setup is not
    // missed.
    check(wait);
    auto done = wait->done.future();
    co_await std::move(done);
}

void RecordingVideoPlayerController::check(const std::shared_ptr<Wait>& wait) {
    if (wait->finished) return;
    // Closing ends a wait without an error, so a normal return does not prove that the target is
    // playable.
    if (closed_) return finish(wait, nullptr);
    const NetworkVideoPlayerValue v = player_->value();
    if (v.errorDescription) return finish(wait, std::make_exception_ptr(RecordingPlayerStateError(*v.errorDescription)));
    if (isPlayable(v, wait->target)) finish(wait, nullptr);
}

void RecordingVideoPlayerController::finish(const std::shared_ptr<Wait>& wait, std::exception_ptr error) {
    if (wait->finished) return;
    wait->finished = true;
    scheduler_->cancel(wait->timer);
    wait->listening.cancel();
    // Callers must hold their own pointer to the wait and loop over a copy of waits_, since this
    // removes the entry.
    std::erase(waits_, wait);
    // The waiter resumes outside the call that ended its wait (a player's
    // notification, close()): what it does next cannot pull the ground from
    // under that call.
    scheduler_->callAfter(async::Micros(0), [done = wait->done, error]() mutable {
        if (error)
            done.completeError(error);
        else
            done.complete();
    });
}

QCoro::Task<void> RecordingVideoPlayerController::close() {
    if (closed_) co_return;
    // Set before the first suspension: a second close() returns at once, perhaps before the player
    // has finished disposing.
    closed_ = true;
    playerChanges_.cancel();
    changes_.close();
    const auto waits = waits_;
    for (const auto& wait : waits) finish(wait, nullptr);
    auto player = player_;
    co_await player->dispose();
}

async::Subscription RecordingVideoPlayerController::addListener(std::function<void()> listener) {
    if (!listener) throw std::invalid_argument("RecordingVideoPlayerController::addListener needs a listener");
    return changes_.listen([listener = std::move(listener)](const std::monostate&) { listener(); });
}

void RecordingVideoPlayerController::handleVideoPlayerChanged() {
    if (!closed_) changes_.publish(std::monostate{});
}

}  // namespace app
