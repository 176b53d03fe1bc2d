#pragma once
// The state holder of one visit of a recording review: it loads the room
// record and the recorded media of the link's training order (with the link's
// token as the API's bearer credential), lays them on a timeline, creates one
// player controller per usable recording and keeps them as playback entries,
// and brings the players into agreement with a timeline position. Playback
// runs on one clock: a playhead that moves with the window's time at the
// chosen rate, and a 250 ms ticker that keeps the players with it.
//
// Every state it emits reaches the views (no equality). States carry the
// timeline shared and immutable.
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "feature/apis/base_api.h"
#include "feature/parts/recording/model/recording_position.h"
#include "feature/parts/recording/model/recording_resource.h"
#include "feature/parts/recording/model/recording_timeline.h"
#include "feature/parts/recording/recording_params.h"
#include "state/cubit.h"

namespace app {

class Logger;
class RecordingVideoPlayerController;
class TavrinApi;
struct Translations;

enum class RecordingStatus { loading, ready, empty, failure };

// "RecordingStatus.loading", ...
std::string_view recordingStatusText(RecordingStatus status);

struct RecordingCubitState {
    RecordingStatus status = RecordingStatus::loading;
    std::shared_ptr<const RecordingTimeline> timeline;  // null until a load built it
    RecordingPosition currentPosition{0};               // playhead, from the timeline's start
    bool isPlaying = false;
    bool isMuted = false;
    double playbackRate = 1.0;
    // The failure text, in the language of the moment it was set.
    std::optional<std::string> errorMessage;
    int totalClipCount = 0;  // recordings for which players are being created
    int readyClipCount = 0;  // players that initialised and are ready
};

// One usable recording and its player; an entry whose initialisation failed
// keeps its error, is closed with the others and never played.
struct RecordingPlaybackEntry {
    RecordingResource resource;
    std::shared_ptr<RecordingVideoPlayerController> controller;
    std::exception_ptr error;

    // No initialisation error and the controller is ready.
    bool isPlayable() const;
};

// Makes the controller of one media address.
using RecordingControllerFactory = std::function<std::shared_ptr<RecordingVideoPlayerController>(const QUrl& url)>;

// What the holder uses of its window.
struct RecordingCubitServices {
    const async::Context* context = nullptr;  // the window's
    Logger* logger = nullptr;
    ApiServices api;  // the API client is made with the link's token
    // The window's texts at the moment they are read.
    std::function<const Translations&()> texts;
    RecordingControllerFactory controllerFactory;
    state::StateObserver* observer = nullptr;
};

class RecordingCubit : public state::Cubit<RecordingCubitState> {
public:
    // Throws std::invalid_argument without a context, logger, texts or
    // controller factory.
    RecordingCubit(RecordingParams params, RecordingCubitServices services);
    ~RecordingCubit() override;

    const RecordingParams& params() const { return params_; }

    // (Re)loads everything; completes when the load ended in ready, empty or
    // failure. A call while a load runs does nothing. A load that outlives
    // close() emits nothing more and closes the players it still makes.
    QCoro::Task<void> initialize();
    bool isLoading() const { return loading_; }

    // Closes the holder (no state is emitted afterwards), then every player,
    // one after another, waiting for each. close() alone closes the holder
    // and leaves the players open.
    QCoro::Task<void> closeAsync();
    // Closes the holder and stops the ticker; the players stay open.
    void close() override;

    // ---- Playback -------------------------------------------------------
    // Each operation completes when its work is done and throws the failure
    // of its synchronisation (the players are back as they were then). The
    // condition of each is read at the call, and play, pause and seek read
    // it again once they hold playbackLock(); they do nothing when it no
    // longer holds. The toggles and jumpBy read the state at the call.

    // With status ready and a timeline: from currentPosition (from 0 when
    // at or past the end), every active player seeked, then the clock runs.
    QCoro::Task<void> play();
    // While playing: stops at the clock's position.
    QCoro::Task<void> pause();
    // pause() while playing, else play().
    QCoro::Task<void> togglePlayback();
    // With a timeline (any status): to position clamped to the timeline,
    // playing on when playing.
    QCoro::Task<void> seek(RecordingPosition position);
    // seek() to currentPosition + delta.
    QCoro::Task<void> jumpBy(std::chrono::milliseconds delta);
    // Every ready player's speed, then the players resynchronised at the
    // position of the moment; a player refusing the speed puts the ones
    // already changed back, in reverse order. The rate is not checked.
    QCoro::Task<void> setPlaybackRate(double rate);
    // Every ready player's volume; a player refusing it puts the ones
    // already changed back, in reverse order.
    QCoro::Task<void> setMuted(bool muted);
    // setMuted() with the opposite of isMuted.
    QCoro::Task<void> toggleMuted();

    // The playhead: the anchor position plus the whole milliseconds since
    // the anchor's instant times the rate (rounded), within the timeline;
    // currentPosition while the clock stands or without a timeline.
    RecordingPosition positionFromClock() const;
    // Whether the ticker runs.
    bool isTicking() const { return tickTimer_.has_value(); }

    static constexpr std::chrono::milliseconds kTickInterval{250};

    // In the order of the timeline's resources.
    const std::vector<std::shared_ptr<const RecordingPlaybackEntry>>& entries() const { return entries_; }
    // The entries shown for the perspective, each resource once, in the
    // order of the perspective's clips.
    std::vector<std::shared_ptr<const RecordingPlaybackEntry>> entriesForPerspective(
        RecordingPerspective perspective) const;
    // The resource the perspective shows at the current position.
    std::optional<std::string> activeResourceIdForPerspective(RecordingPerspective perspective) const;
    bool hasPerspective(RecordingPerspective perspective) const;

    // The lock of the initial synchronisation and of every playback
    // operation (not re-entrant).
    async::AsyncMutex& playbackLock() { return lock_; }
    // The resources whose players took part in the last successful
    // synchronisation.
    const std::set<std::string>& activeResourceIds() const { return activeIds_; }

    // Brings the players into agreement with the timeline position: the
    // active clips' players get their volume, are seeked where needed (all
    // of them when forced, else those newly active, drifted by 1.2 s or more,
    // or completed) and settle there, the others pause, and with `play` the
    // targets start. A failure gives every ready player back its speed,
    // volume, position and playing state and is thrown on; the active set
    // and the state stay. The caller holds playbackLock().
    QCoro::Task<void> synchronizeTo(RecordingPosition position, bool play, bool force);

    static constexpr std::chrono::milliseconds kDriftLimit{1200};

    // A controller over the Qt player of the address, its settle waits on
    // the scheduler (which must outlive the controllers).
    static RecordingControllerFactory defaultControllerFactory(async::Scheduler& scheduler);

protected:
    std::string describe(const RecordingCubitState& s) const override;

private:
    struct Target {
        std::shared_ptr<const RecordingPlaybackEntry> entry;
        RecordingTimelineClip clip;
    };
    struct Snapshot {
        std::shared_ptr<const RecordingPlaybackEntry> entry;
        RecordingPosition position{0};
        bool isPlaying = false;
        double volume = 1.0;
    };

    QCoro::Task<void> load();
    QCoro::Task<void> disposeEntries();
    std::string text(bool init) const;
    double volumeFor(const RecordingTimelineClip& clip, RecordingPosition position) const;
    std::vector<Snapshot> captureSnapshots() const;
    QCoro::Task<void> restoreSnapshots(std::vector<Snapshot> snapshots);

    // The clock's anchor: a position, and the steady instant (microseconds)
    // from which the playhead runs; none while it stands.
    void setAnchor(RecordingPosition position, std::optional<std::int64_t> instant);
    std::int64_t now() const;
    RecordingPosition clampPosition(RecordingPosition position) const;
    void startTicker();
    void stopTicker();
    void scheduleTick();
    QCoro::Task<void> handleTick();
    QCoro::Task<void> applyPlaybackSpeedToEntries(double rate, double previousRate);
    QCoro::Task<void> applyVolumeToEntries(bool muted);

    RecordingParams params_;
    RecordingCubitServices services_;
    std::unique_ptr<TavrinApi> api_;
    async::AsyncMutex lock_;
    std::vector<std::shared_ptr<const RecordingPlaybackEntry>> entries_;
    std::map<std::string, std::shared_ptr<const RecordingPlaybackEntry>> entryMap_;
    std::set<std::string> activeIds_;
    bool loading_ = false;
    RecordingPosition anchorPosition_{0};
    std::optional<std::int64_t> anchorInstant_;
    std::optional<async::TimerId> tickTimer_;
    async::LifeToken life_;  // last: ends first
};

}  // namespace app
