#pragma once
// One recording's player as the review drives it: relays the player's changes,
// tells whether it is ready, prepares it at a position (seek, then wait until
// it has settled there) under a lock of its own, and closes it once.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"
#include "feature/parts/recording/player/network_video_player.h"

namespace app {

// A compact snapshot of a player, taken on each read.
struct RecordingPlaybackControllerValue {
    std::chrono::milliseconds position{0};
    bool isPlaying = false;
    bool isCompleted = false;
    bool isInitialized = false;
    double volume = 0;  // 0 to 1
    std::optional<std::string> errorDescription;

    bool operator==(const RecordingPlaybackControllerValue&) const = default;
};

// The player reported an error while it was waited for; the message is the
// player's own description.
class RecordingPlayerStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The player neither settled nor failed in time.
class RecordingPlayerSettleTimeout : public async::TimeoutError {
public:
    explicit RecordingPlayerSettleTimeout(async::Micros limit) : async::TimeoutError(limit) {}
    const char* what() const noexcept override { return "Timed out waiting for video player to settle"; }
};

class RecordingVideoPlayerController {
public:
    // How far the player may be from a target and still count as there.
    static constexpr std::chrono::milliseconds kSettleTolerance{600};
    // How long a wait for the player to settle lasts at most.
    static constexpr std::chrono::seconds kSettleTimeLimit{8};

    // Owns player (disposed by close()); the wait's time limit runs on
    // scheduler, which must outlive the controller.
    RecordingVideoPlayerController(std::shared_ptr<NetworkVideoPlayer> player, async::Scheduler& scheduler);
    // Ends a wait still under way as close() does; a controller not closed
    // lets go of its player without waiting for it.
    ~RecordingVideoPlayerController();
    RecordingVideoPlayerController(const RecordingVideoPlayerController&) = delete;
    RecordingVideoPlayerController& operator=(const RecordingVideoPlayerController&) = delete;

    // The wrapped player: the review also plays, pauses and seeks it, sets its
    // volume and speed and switches its looping off directly.
    NetworkVideoPlayer& player() const { return *player_; }

    // Opens the media; the player's failure is thrown.
    QCoro::Task<void> initialize();
    QCoro::Task<void> pause();
    QCoro::Task<void> setVolume(double volume);
    QCoro::Task<void> setPlaybackSpeed(double speed);

    // The player's value as it reports it.
    NetworkVideoPlayerValue value() const { return player_->value(); }
    RecordingPlaybackControllerValue playbackValue() const;
    // Initialised and without an error.
    bool isReady() const;
    bool isClosed() const { return closed_; }

    // Under the controller's lock: seeks to target, then waits until the
    // player has settled there (see waitUntilReadyForPlayback). Completes at
    // once when the controller is closed.
    QCoro::Task<void> prepareForPlayback(std::chrono::milliseconds target);
    // Completes when the player is playable at target, or once the controller
    // is closed; throws RecordingPlayerStateError on a player error and
    // RecordingPlayerSettleTimeout after kSettleTimeLimit.
    QCoro::Task<void> waitUntilReadyForPlayback(std::chrono::milliseconds target);

    // The first call stops every notification, ends the waits under way and
    // disposes the player, waiting for it; later calls do nothing.
    QCoro::Task<void> close();

    // Runs listener after each change of the player while the controller is
    // open.
    [[nodiscard]] async::Subscription addListener(std::function<void()> listener);

    // Initialised, not buffering, without an error, and within
    // kSettleTolerance of target; or completed with the media's end within
    // kSettleTolerance of target.
    static bool isPlayable(const NetworkVideoPlayerValue& value, std::chrono::milliseconds target);

private:
    struct Wait;
    void handleVideoPlayerChanged();
    void check(const std::shared_ptr<Wait>& wait);
    // Ends a wait (error null: normally); its waiter resumes on a later turn.
    void finish(const std::shared_ptr<Wait>& wait, std::exception_ptr error);

    std::shared_ptr<NetworkVideoPlayer> player_;
    async::Scheduler* scheduler_;
    async::AsyncMutex lock_;
    bool closed_ = false;
    async::Broadcast<std::monostate> changes_;
    async::Subscription playerChanges_;
    std::vector<std::shared_ptr<Wait>> waits_;
    async::LifeToken life_;
};

}  // namespace app
