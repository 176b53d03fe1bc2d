// The playback operations of the review: the clock and its anchor, the
// ticker that keeps the players with it, and the speed and volume changes
// with their rollback.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "core/logger/logger.h"
#include "feature/parts/recording/cubit/recording_cubit.h"
#include "feature/parts/recording/player/recording_video_player_controller.h"
#include "state/copy_with.h"

namespace app {

namespace {

using Controller = std::shared_ptr<RecordingVideoPlayerController>;

// The stack trace is taken here, where the error is formatted, so it shows the logging path rather
// than the place that threw.
std::string errorWithStack(std::exception_ptr error) {
    return Logger::describe(std::move(error)) + "\n" + currentStackTrace();
}

// The controllers of the entries that take part in playback, in list order.
std::vector<Controller> playableControllers(const std::vector<std::shared_ptr<const RecordingPlaybackEntry>>& entries) {
    // The result holds its own shared pointers, so callers can wait between players without
    // relying on entries_ staying unchanged.
    std::vector<Controller> out;
    for (const auto& entry : entries)
        if (entry->isPlayable()) out.push_back(entry->controller);
    return out;
}

// One player's new value of a setting, and the value it goes back to.
struct PlayerChange {
    Controller controller;
    double value;
    double previous;
};
using PlayerSetter = QCoro::Task<void> (RecordingVideoPlayerController::*)(double);

// Makes the changes one after another. On the first failure: logs it
// (failedLine), gives the players already changed their previous values back
// in reverse order (each failure there logged as rollbackLine and passed
// over) and throws the failure on.
QCoro::Task<void> applyInOrder(std::vector<PlayerChange> changes, PlayerSetter set, Logger* logger,
                               std::string failedLine, std::string rollbackLine) {
    // Counts the changes that succeeded, and after a failure is also the index of the one that
    // failed.
    std::size_t done = 0;
    // The failure is carried out of the handler because C++ allows no co_await inside a catch
    // block, and the rollback has to wait on players.
    std::exception_ptr failure;
    for (; done < changes.size(); ++done) {
        try {
            co_await ((*changes[done].controller).*set)(changes[done].value);
        } catch (...) {
            failure = std::current_exception();
            break;
        }
    }
    if (!failure) co_return;
    logger->debug(failedLine + errorWithStack(failure));
    // The failing player itself is not reset. With three changes and a failure at index 1, done is
    // 1, the test lowers it to 0, and index 0 alone gets its previous value back.
    while (done-- > 0) {
        try {
            co_await ((*changes[done].controller).*set)(changes[done].previous);
        } catch (...) {
            logger->debug(rollbackLine + errorWithStack(std::current_exception()));
        }
    }
    std::rethrow_exception(failure);
}

}  // namespace

// ---- Clock and ticker ---------------------------------------------------------

std::int64_t RecordingCubit::now() const { return services_.context->clock().steadyMicros(); }

// A position with an instant means the clock runs from there; without an instant it stands still
// and positionFromClock() falls back to the state's position. Operations therefore set the anchor
// together with the state they emit.
void RecordingCubit::setAnchor(RecordingPosition position, std::optional<std::int64_t> instant) {
    anchorPosition_ = position;
    anchorInstant_ = instant;
}

// Without a timeline the duration counts as zero, so every position becomes zero. The inner max
// keeps the upper bound from falling below the lower one, which std::clamp requires.
RecordingPosition RecordingCubit::clampPosition(RecordingPosition position) const {
    const auto& timeline = state().timeline;
    const RecordingPosition duration = timeline ? timeline->duration() : RecordingPosition{0};
    return std::clamp(position, RecordingPosition{0}, std::max(RecordingPosition{0}, duration));
}

// Derives the position from the anchor instead of adding up ticks, so dropped or late ticks lose
// no time. With an anchor at 5000 ms, 2,000,400 microseconds elapsed and a rate of 1.5, elapsedMs
// is 2000, advanced is 3000 and the result is 8000 ms, if the timeline is that long.
RecordingPosition RecordingCubit::positionFromClock() const {
    if (!state().timeline || !anchorInstant_) return state().currentPosition;
    const std::int64_t elapsedMs = (now() - *anchorInstant_) / 1000;
    const auto advanced = std::llround(static_cast<double>(elapsedMs) * state().playbackRate);
    return clampPosition(anchorPosition_ + RecordingPosition{advanced});
}

// Stopping first keeps a single timer chain when play() is called during playback, and leaves no
// timer behind on a closed cubit.
void RecordingCubit::startTicker() {
    stopTicker();
    if (isClosed()) return;
    scheduleTick();
}

void RecordingCubit::stopTicker() {
    if (!tickTimer_) return;
    services_.context->scheduler().cancel(*tickTimer_);
    // Clearing the handle matters beyond the cancel: the timer callback checks it and does nothing
    // when it is empty.
    tickTimer_.reset();
}

void RecordingCubit::scheduleTick() {
    const std::weak_ptr<void> alive = life_.weak();
    tickTimer_ = services_.context->scheduler().callAfter(kTickInterval, [this, alive] {
        // The life check has to come first, because reading tickTimer_ goes through this, which
        // may be gone by the time the timer fires.
        if (!async::stillAlive(alive) || !tickTimer_) return;
        // The next tick is booked before this one's work starts. A stopTicker() inside
        // handleTick() then cancels the new timer; booked afterwards, it could revive a ticker
        // that had just been stopped.
        scheduleTick();
        const async::Context& ctx = *services_.context;
        if (!ctx.isClosed()) async::spawn(ctx, [this] { return handleTick(); });
    });
}

QCoro::Task<void> RecordingCubit::handleTick() {
    if (isClosed() || !state().isPlaying || !state().timeline) co_return;
    // A tick never waits: one that finds an operation or an earlier tick
    // under way is dropped.
    if (lock_.isLocked()) co_return;
    async::AsyncMutex::Guard guard = co_await lock_.lock();
    const std::weak_ptr<void> alive = life_.weak();
    const auto timeline = state().timeline;
    // The checks are repeated under the lock, since taking it is a suspension point and the state
    // read before it may be outdated.
    if (isClosed() || !state().isPlaying || !timeline) co_return;
    Logger* logger = services_.logger;
    const RecordingPosition position = positionFromClock();
    const RecordingPosition duration = timeline->duration();
    std::exception_ptr failure;
    try {
        // positionFromClock() clamps to the duration, so the end shows as equality: with a
        // duration of 60000 ms, 59980 goes on playing and any later clock reading arrives as
        // 60000.
        if (position < duration) {
            // The anchor stays untouched while playing, so the time this wait takes still counts
            // and the next tick aims further on. Without force, a player that is already active
            // and has not completed is sought only once its drift reaches kDriftLimit.
            co_await synchronizeTo(position, /*play=*/true, /*force=*/false);
            if (!async::stillAlive(alive)) co_return;
            emit(state::copyWith(state(), [&](RecordingCubitState& s) { s.currentPosition = position; }));
        } else {
            co_await synchronizeTo(duration, /*play=*/false, /*force=*/true);
            if (!async::stillAlive(alive)) co_return;
            // With the instant gone, the clock stops at the duration, and play() will see the end
            // and start over from zero.
            setAnchor(duration, std::nullopt);
            stopTicker();
            emit(state::copyWith(state(), [&](RecordingCubitState& s) {
                s.currentPosition = duration;
                s.isPlaying = false;
            }));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // From here the failure is logged and not thrown on, since the tick was spawned by the timer
    // and has no caller to receive it.
    if (!failure || !async::stillAlive(alive)) co_return;
    logger->handle(failure, currentStackTrace(), "Failed to advance the recording playback.");
    stopTicker();
    // Falls back to the last position that was emitted, not the one this tick failed to reach.
    setAnchor(state().currentPosition, std::nullopt);
    // The rollback gave the players back their playing; the state says
    // paused, so they pause as well.
    for (const auto& controller : playableControllers(entries_)) {
        if (!controller->playbackValue().isPlaying) continue;
        try {
            co_await controller->pause();
        } catch (...) {
            logger->debug("Failed to pause recording playback after a failed tick: " +
                          errorWithStack(std::current_exception()));
        }
        if (!async::stillAlive(alive)) co_return;
    }
    if (!isClosed()) emit(state::copyWith(state(), [](RecordingCubitState& s) { s.isPlaying = false; }));
}

// ---- Operations ---------------------------------------------------------------

QCoro::Task<void> RecordingCubit::play() {
    // Asked twice: before the lock to leave early, and again under it because another operation
    // may have changed the state during the wait.
    const auto allowed = [this] { return state().status == RecordingStatus::ready && state().timeline; };
    if (!allowed()) co_return;
    async::AsyncMutex::Guard guard = co_await lock_.lock();
    // Every wait below may outlast the cubit. This weak pointer lives in the coroutine, so it can
    // be tested before any member is touched again.
    const std::weak_ptr<void> alive = life_.weak();
    if (isClosed() || !allowed()) co_return;
    const RecordingPosition duration = state().timeline->duration();
    const RecordingPosition current = state().currentPosition;
    // Playing from the end restarts: with a duration of 60000 ms, a current position of 60000
    // gives 0, while 59000 is kept.
    const RecordingPosition start = current >= duration ? RecordingPosition{0} : current;
    co_await synchronizeTo(start, /*play=*/true, /*force=*/true);
    if (!async::stillAlive(alive)) co_return;
    // The instant is read after the players have settled, so the time they spent seeking does not
    // move the clock ahead. If synchronizeTo() throws, neither anchor nor state has changed.
    setAnchor(start, now());
    emit(state::copyWith(state(), [&](RecordingCubitState& s) {
        s.currentPosition = start;
        s.isPlaying = true;
    }));
    startTicker();
}

QCoro::Task<void> RecordingCubit::pause() {
    if (!state().isPlaying) co_return;
    async::AsyncMutex::Guard guard = co_await lock_.lock();
    const std::weak_ptr<void> alive = life_.weak();
    if (!state().isPlaying) co_return;
    // Read from the clock before the players are paused, so the result is newer than the last
    // tick's position and leaves out the time pausing takes.
    const RecordingPosition position = positionFromClock();
    co_await synchronizeTo(position, /*play=*/false, /*force=*/false);
    if (!async::stillAlive(alive)) co_return;
    // The ticker is stopped only after success. Ticks during the wait find the lock taken and are
    // dropped, and after a failure playback goes on with its ticker still running.
    stopTicker();
    setAnchor(position, std::nullopt);
    emit(state::copyWith(state(), [&](RecordingCubitState& s) {
        s.currentPosition = position;
        s.isPlaying = false;
    }));
}

QCoro::Task<void> RecordingCubit::togglePlayback() {
    if (state().isPlaying)
        co_await pause();
    else
        co_await play();
}

QCoro::Task<void> RecordingCubit::seek(RecordingPosition position) {
    if (!state().timeline) co_return;
    async::AsyncMutex::Guard guard = co_await lock_.lock();
    const std::weak_ptr<void> alive = life_.weak();
    if (!state().timeline) co_return;
    const RecordingPosition target = clampPosition(position);
    const bool playing = state().isPlaying;
    co_await synchronizeTo(target, playing, /*force=*/true);
    if (!async::stillAlive(alive)) co_return;
    // The clock restarts from the target only if playback was running; a seek while paused leaves
    // it standing.
    setAnchor(target, playing ? std::optional(now()) : std::nullopt);
    emit(state::copyWith(state(), [&](RecordingCubitState& s) { s.currentPosition = target; }));
}

// Counts from the last emitted position and leaves the bounds to seek(): from 3000 ms, a delta of
// -5000 gives -2000, which is clamped to 0.
QCoro::Task<void> RecordingCubit::jumpBy(std::chrono::milliseconds delta) {
    const RecordingPosition target = state().currentPosition + delta;
    co_await seek(target);
}

QCoro::Task<void> RecordingCubit::setPlaybackRate(double rate) {
    async::AsyncMutex::Guard guard = co_await lock_.lock();
    const std::weak_ptr<void> alive = life_.weak();
    const bool playing = state().isPlaying;
    // Taken at the old rate, before anything changes. Ten seconds played at rate 1 must stay 10000
    // ms; setting rate 2 without the new anchor below would turn them into 20000.
    const RecordingPosition position = playing ? positionFromClock() : state().currentPosition;
    co_await applyPlaybackSpeedToEntries(rate, state().playbackRate);
    if (!async::stillAlive(alive)) co_return;
    // The state still holds the old rate here, so if this step fails, restoreSnapshots() puts the
    // old speed back on the players as well.
    co_await synchronizeTo(position, playing, /*force=*/false);
    if (!async::stillAlive(alive)) co_return;
    setAnchor(position, playing ? std::optional(now()) : std::nullopt);
    emit(state::copyWith(state(), [&](RecordingCubitState& s) {
        s.currentPosition = position;
        s.playbackRate = rate;
    }));
}

QCoro::Task<void> RecordingCubit::setMuted(bool muted) {
    async::AsyncMutex::Guard guard = co_await lock_.lock();
    const std::weak_ptr<void> alive = life_.weak();
    // A failure leaves through here before the emit, so isMuted keeps matching the volumes that
    // were rolled back.
    co_await applyVolumeToEntries(muted);
    if (!async::stillAlive(alive)) co_return;
    emit(state::copyWith(state(), [&](RecordingCubitState& s) { s.isMuted = muted; }));
}

QCoro::Task<void> RecordingCubit::toggleMuted() {
    const bool muted = !state().isMuted;
    co_await setMuted(muted);
}

// ---- Speed and volume -----------------------------------------------------------

QCoro::Task<void> RecordingCubit::applyPlaybackSpeedToEntries(double rate, double previousRate) {
    std::vector<PlayerChange> changes;
    // Covers players without an active clip too, because synchronizeTo() does not set the speed
    // when one of them becomes active later.
    for (const auto& controller : playableControllers(entries_)) changes.push_back({controller, rate, previousRate});
    co_await applyInOrder(std::move(changes), &RecordingVideoPlayerController::setPlaybackSpeed, services_.logger,
                          "Failed to apply playback rate to all recording entries: ",
                          "Failed to rollback recording playback rate: ");
}

QCoro::Task<void> RecordingCubit::applyVolumeToEntries(bool muted) {
    const auto timeline = state().timeline;
    const RecordingPosition position = state().isPlaying ? positionFromClock() : state().currentPosition;
    // Keyed by resource id; if two active clips share a resource, try_emplace keeps the first.
    std::map<std::string, RecordingTimelineClip> active;
    if (timeline)
        for (auto& clip : timeline->activePlaybackClipsAt(position)) active.try_emplace(clip.resource->id, clip);

    std::vector<PlayerChange> changes;  // only the volumes that differ
    for (const auto& entry : entries_) {
        if (!entry->isPlayable()) continue;
        // The muted argument decides, not the state, which changes only after this succeeds.
        // Entries without an active clip get full volume, and a hit in active implies that
        // timeline is set.
        double volume = 1.0;
        if (muted)
            volume = 0.0;
        else if (auto it = active.find(entry->resource.id); it != active.end())
            volume = timeline->isPlaybackAudioRedundant(it->second, position) ? 0.0 : 1.0;
        // The rollback value comes from the player itself, as the volumes can differ between
        // players: muting players at 1, 0 and 1 makes two changes, each returning to 1 on failure.
        const double old = entry->controller->playbackValue().volume;
        if (old != volume) changes.push_back({entry->controller, volume, old});
    }
    co_await applyInOrder(std::move(changes), &RecordingVideoPlayerController::setVolume, services_.logger,
                          "Failed to apply recording volume to all entries: ", "Failed to rollback recording volume: ");
}

}  // namespace app
