/*
 * Plays remote sounds through the engine's background-music calls. A play passes from
 * TavrinAudioPlayer to TrtcAudioManager, which checks the URL and finds or makes its player, and
 * then to TrtcAudioPlayer, which looks for a local copy, sets volume and speed, starts the music
 * and waits for the engine's start event. A failed start travels back as a result with ok false,
 * and the outermost layer turns it into an exception. The manager's lock is taken before a
 * player's, and both stay held until the play has started or failed.
 */
#include "feature/packages/trtc/audio/trtc_audio_player.h"

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

using namespace std::chrono_literals;

constexpr auto kStartTimeout = 5s;
constexpr auto kDownloadTimeout = 20s;

// Maps 0..1 to a whole number from 0 to 100: 0.256 gives 26 and 1.7 gives 100. NaN is replaced
// first because std::clamp cannot order it and rounding it gives no defined number.
std::int64_t volumeToInt(double volume) {
    if (std::isnan(volume)) volume = 0;
    return static_cast<std::int64_t>(std::lround(std::clamp(volume, 0.0, 1.0) * 100));
}

// Keeps the speed between 0.5 and 2.0, so 3.0 becomes 2.0, while NaN means normal speed.
double clampPlaybackRate(double rate) {
    if (std::isnan(rate)) return 1.0;
    return std::clamp(rate, 0.5, 2.0);
}

TrtcAudioPlayResult failed(std::int64_t id, std::string error) {
    return TrtcAudioPlayResult{false, id, 0, std::move(error)};
}

}  // namespace

std::string loggedUrl(const std::string& url) {
    if (url.size() <= kMaxLoggedUrl) return url;
    return url.substr(0, kMaxLoggedUrl) + "... (" + std::to_string(url.size()) + " characters)";
}

bool isValidTrtcAudioUrl(const std::string& text) {
    // Strict parsing rejects a malformed URL where QUrl's default mode would try to repair it.
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// ---------------------------------------------------------------------------
// TrtcAudioPlayer

TrtcAudioPlayer::TrtcAudioPlayer(std::shared_ptr<TrtcEngine> engine, std::string url, std::int64_t musicId,
                                 Resolver resolver, const async::Context& ctx, Logger& logger)
    : engine_(std::move(engine)),
      url_(std::move(url)),
      musicId_(musicId),
      resolver_(std::move(resolver)),
      ctx_(&ctx),
      logger_(&logger) {}

// Holds the lock across all of playLocked, so the engine calls of two plays on this music id
// cannot interleave and dispose waits for a running play.
QCoro::Task<TrtcAudioPlayResult> TrtcAudioPlayer::play(double rate, double volume) {
    auto guard = co_await lock_.lock();
    auto task = playLocked(rate, volume);
    co_return co_await std::move(task);
}

// Logs a failed stop instead of throwing, so the clean-up in playLocked and dispose runs on.
// Callers clear playing_ themselves.
QCoro::Task<void> TrtcAudioPlayer::release() {
    try {
        auto stop = engine_->stopBgm(musicId_);
        co_await std::move(stop);
    } catch (...) {
        logger_->warning("TrtcAudioPlayer.release failed: id=" + std::to_string(musicId_), std::current_exception());
    }
}

QCoro::Task<TrtcAudioPlayResult> TrtcAudioPlayer::playLocked(double rate, double volume) {
    if (disposed_) co_return failed(musicId_, "TrtcAudioPlayer has been disposed.");

    async::Completer<std::int64_t> started;
    auto listener = std::make_shared<TrtcEngineEventListener>();
    const std::int64_t id = musicId_;
    // Registered before startBgm so that an early event is not missed. Events for other music ids
    // are ignored, and the isCompleted test lets only the first matching one through.
    listener->onBgmPlayStarted = [started, id](std::int64_t musicId, std::int64_t errorCode) mutable {
        if (musicId == id && !started.isCompleted()) started.complete(errorCode);
    };
    engine_->registerListener(listener);

    TrtcAudioPlayResult result;
    std::exception_ptr failure;
    std::string path;
    try {
        // A replay uses the same music id, so the earlier run is stopped before the new one is set
        // up.
        if (playing_) {
            playing_ = false;
            co_await release();
        }
        auto resolving = precache();
        const auto local = co_await std::move(resolving);
        // Without a local copy the engine is handed the remote URL itself, so a failed download
        // does not fail the play.
        path = local ? *local : url_;

        const std::int64_t level = volumeToInt(volume);
        auto playout = engine_->setBgmPlayoutVolume(id, level);
        co_await std::move(playout);
        auto publish = engine_->setBgmPublishVolume(id, level);
        co_await std::move(publish);
        auto speed = engine_->setBgmSpeedRate(id, clampPlaybackRate(rate));
        co_await std::move(speed);
        auto start = engine_->startBgm(id, path);
        co_await std::move(start);

        // The return of startBgm is not taken as success: the music counts as started only once
        // the event arrives with code 0.
        auto waiting = async::withTimeout(ctx_->scheduler(), started.future(), kStartTimeout);
        const std::int64_t code = co_await std::move(waiting);
        if (code != 0) throw TrtcAudioStateError("BGM start failed with errorCode=" + std::to_string(code));

        playing_ = true;
        std::int64_t durationMs = -1;
        // The music is already running here, so a failed duration query is absorbed; reaching the
        // outer handler would stop the sound.
        try {
            auto duration = engine_->getBgmDurationMs(path);
            durationMs = co_await std::move(duration);
        } catch (...) {
            durationMs = -1;
        }
        if (durationMs <= 0) {
            logger_->warning("TrtcAudioPlayer: failed to resolve BGM duration, fallback to 2s. url=" + loggedUrl(url_) +
                             ", path=" + loggedUrl(path));
        }
        // 3500 ms is reported as 3.5 seconds; zero, a negative value or a failed query gives 2.0.
        result = TrtcAudioPlayResult{true, id, durationMs > 0 ? static_cast<double>(durationMs) / 1000.0 : 2.0,
                                     std::nullopt};
    } catch (...) {
        // A catch handler may not contain co_await, so the exception is kept and the stop runs
        // after the try block.
        failure = std::current_exception();
    }
    if (failure) {
        logger_->warning("TrtcAudioPlayer.play failed: url=" + loggedUrl(url_), failure);
        playing_ = false;
        co_await release();
        result = failed(id, Logger::describe(failure));
    }
    // Success and failure both arrive here, which keeps the listener from staying registered after
    // the play.
    engine_->unregisterListener(listener);
    co_return result;
}

// Remembers the first non-empty path. A failure or an empty path leaves cachedPath_ unset, so the
// next call tries again, and the caller gets nullopt rather than an exception.
QCoro::Task<std::optional<std::string>> TrtcAudioPlayer::precache() {
    // A copy: the task's result may be moved from.
    if (cachedPath_) co_return std::optional<std::string>(*cachedPath_);
    try {
        auto resolving = async::withTimeout(ctx_->scheduler(), resolver_(url_), kDownloadTimeout);
        std::string path = co_await std::move(resolving);
        if (!path.empty()) {
            cachedPath_ = path;
            co_return std::optional<std::string>(std::move(path));
        }
    } catch (...) {
        logger_->warning("TrtcAudioPlayer.precache failed: url=" + loggedUrl(url_), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> TrtcAudioPlayer::dispose() {
    if (disposed_) co_return;
    // Set before waiting for the lock: a play still queued then finds the flag and fails, while
    // one already past its check finishes and is stopped below.
    disposed_ = true;
    {
        auto guard = co_await lock_.lock();
        if (playing_) {
            playing_ = false;
            co_await release();
        }
    }
    cachedPath_.reset();
}

// ---------------------------------------------------------------------------
// TrtcAudioManager

TrtcAudioManager::TrtcAudioManager(std::shared_ptr<TrtcEngine> engine, TrtcAudioServices services)
    : engine_(std::move(engine)), services_(std::move(services)) {}

TrtcAudioManager::~TrtcAudioManager() = default;

QCoro::Task<std::string> TrtcAudioManager::resolveLocalPath(std::string url) {
    std::weak_ptr<void> alive = alive_.weak();
    // Nothing suspends between this test and the assignment, so overlapping downloads on one
    // thread share a single cache.
    if (!cache_) {
        if (!services_.makeCache) throw std::runtime_error("No audio download cache");
        cache_ = services_.makeCache();
    }
    auto fetching = cache_->getFilePath(std::move(url));
    co_return co_await std::move(fetching);
}

// The same URL gives the same player and id until it is stopped. If A gets 1 and B gets 2,
// stopping 1 and asking for A again makes a new player with id 3.
std::shared_ptr<TrtcAudioPlayer> TrtcAudioManager::playerFor(const std::string& url) {
    if (disposed_) throw TrtcAudioStateError("TrtcAudioManager has been disposed.");
    auto it = byUrl_.find(url);
    if (it != byUrl_.end()) return it->second;
    const std::int64_t id = nextMusicId_++;
    std::weak_ptr<void> alive = alive_.weak();
    // A caller may keep the player longer than the manager, so the life token is tested before
    // this is used.
    TrtcAudioPlayer::Resolver resolver = [this, alive](std::string u) -> QCoro::Task<std::string> {
        if (!async::stillAlive(alive)) throw TrtcAudioStateError("TrtcAudioManager has been disposed.");
        return resolveLocalPath(std::move(u));
    };
    auto player =
        std::make_shared<TrtcAudioPlayer>(engine_, url, id, std::move(resolver), *services_.ctx, *services_.logger);
    byUrl_[url] = player;
    byId_[id] = player;
    return player;
}

QCoro::Task<TrtcAudioPlayResult> TrtcAudioManager::play(std::string url, double rate, double volume) {
    auto guard = co_await lock_.lock();
    // Checked after the lock is obtained, because dispose may have set the flag while this play
    // was waiting.
    if (disposed_) co_return failed(0, "TrtcAudioManager has been disposed.");
    if (!isValidTrtcAudioUrl(url)) co_return failed(0, "Audio url is invalid.");
    auto player = playerFor(url);
    auto playing = player->play(rate, volume);
    co_return co_await std::move(playing);
}

// Takes no lock, so downloads can overlap plays and each other. It creates no player; a later play
// asks the cache for the path again.
QCoro::Task<std::optional<std::string>> TrtcAudioManager::precache(std::string url) {
    if (!isValidTrtcAudioUrl(url)) co_return std::nullopt;
    try {
        auto resolving = resolveLocalPath(url);
        co_return co_await std::move(resolving);
    } catch (...) {
        services_.logger->warning("TrtcAudioManager.precache failed: url=" + loggedUrl(url), std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> TrtcAudioManager::stopById(std::int64_t musicId) {
    auto guard = co_await lock_.lock();
    auto it = byId_.find(musicId);
    if (it == byId_.end()) co_return;
    // This copy keeps the player alive once both maps have dropped it. An unknown id has already
    // returned without effect.
    auto player = it->second;
    byId_.erase(it);
    auto byUrl = byUrl_.find(player->url());
    if (byUrl != byUrl_.end() && byUrl->second == player) byUrl_.erase(byUrl);
    auto disposing = player->dispose();
    co_await std::move(disposing);
}

QCoro::Task<void> TrtcAudioManager::dispose() {
    if (disposed_) co_return;
    // Raised before the lock so that queued plays fail instead of starting new music during the
    // shutdown.
    disposed_ = true;
    {
        auto guard = co_await lock_.lock();
        // The players are moved aside so that both maps are empty before the first suspension;
        // they are then stopped in id order.
        std::vector<std::shared_ptr<TrtcAudioPlayer>> players;
        for (auto& [id, player] : byId_) players.push_back(player);
        byId_.clear();
        byUrl_.clear();
        for (auto& player : players) {
            auto disposing = player->dispose();
            co_await std::move(disposing);
        }
    }
    if (cache_) cache_->dispose();
}

// ---------------------------------------------------------------------------
// TavrinAudioPlayer

QCoro::Task<std::pair<double, std::int64_t>> TavrinAudioPlayer::play(std::string url, double playbackRate,
                                                                     double volume) {
    if (url.empty()) throw std::invalid_argument("Audio url is empty.");
    auto playing = manager_->play(std::move(url), playbackRate, volume);
    const TrtcAudioPlayResult result = co_await std::move(playing);
    // Callers of this layer see failure as an exception, so a returned pair means the music did
    // start.
    if (!result.ok) throw TrtcAudioStateError(result.error ? *result.error : "Failed to play audio.");
    co_return std::make_pair(result.durationSeconds, result.id);
}

QCoro::Task<void> TavrinAudioPlayer::stop(std::int64_t id) {
    auto stopping = manager_->stopById(id);
    co_await std::move(stopping);
}

QCoro::Task<std::int64_t> TavrinAudioPlayer::precache(std::vector<std::string> urls) {
    if (urls.empty()) co_return 0;
    auto shared = std::make_shared<std::vector<std::string>>(std::move(urls));
    auto cursor = std::make_shared<std::size_t>(0);
    auto count = std::make_shared<std::int64_t>(0);
    auto manager = manager_;
    // State comes in as parameters, not captures, because a coroutine copies its parameters into
    // its own frame while captures stay in the lambda object.
    auto workerBody = [](std::shared_ptr<TrtcAudioManager> m, std::shared_ptr<std::vector<std::string>> list,
                         std::shared_ptr<std::size_t> next,
                         std::shared_ptr<std::int64_t> cached) -> QCoro::Task<void> {
        while (true) {
            // Taking an index involves no suspension, so no two workers get the same one. With
            // five URLs the workers take 0, 1 and 2, and whichever finishes first takes 3.
            const std::size_t index = (*next)++;
            if (index >= list->size()) co_return;
            auto fetching = m->precache((*list)[index]);
            const auto path = co_await std::move(fetching);
            // Counts list entries, so a URL listed twice can count twice. A failed download yields
            // no path and the worker moves on.
            if (path) ++*cached;
        }
    };
    // QCoro tasks begin running when called, so all three workers are under way before the first
    // await.
    auto first = workerBody(manager, shared, cursor, count);
    auto second = workerBody(manager, shared, cursor, count);
    auto third = workerBody(manager, shared, cursor, count);
    co_await std::move(first);
    co_await std::move(second);
    co_await std::move(third);
    co_return *count;
}

QCoro::Task<void> TavrinAudioPlayer::dispose() {
    auto disposing = manager_->dispose();
    co_await std::move(disposing);
}

}  // namespace app
