#pragma once
// Remote sounds played into the room as background music: a player per URL
// (one music id each), a manager per engine that serialises every play and
// stop and owns the download cache, and the product-facing player over it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/logger/logger.h"
#include "feature/packages/trtc/audio/audio_file_cache.h"
#include "feature/packages/trtc/trtc_engine.h"

namespace app {

struct TrtcAudioPlayResult {
    bool ok = false;
    std::int64_t id = 0;  // 0 when no player was involved
    double durationSeconds = 0;
    std::optional<std::string> error;
};

// A player or manager asked to work after its disposal, or a start failure.
class TrtcAudioStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A URL or path as log lines show it: at most kMaxLoggedUrl characters, a
// longer one cut with its full length noted.
inline constexpr std::size_t kMaxLoggedUrl = 2048;
std::string loggedUrl(const std::string& url);

// True for an "http" or "https" URL with a host.
bool isValidTrtcAudioUrl(const std::string& text);

// What the audio layers need of their window. makeCache builds the download
// cache on first use.
struct TrtcAudioServices {
    const async::Context* ctx = nullptr;
    Logger* logger = nullptr;
    std::function<std::unique_ptr<AudioFileCache>()> makeCache;
};

class TrtcAudioPlayer {
public:
    using Resolver = std::function<QCoro::Task<std::string>(std::string url)>;

    TrtcAudioPlayer(std::shared_ptr<TrtcEngine> engine, std::string url, std::int64_t musicId, Resolver resolver,
                    const async::Context& ctx, Logger& logger);

    QCoro::Task<TrtcAudioPlayResult> play(double rate, double volume);
    QCoro::Task<std::optional<std::string>> precache();
    QCoro::Task<void> dispose();

    std::int64_t musicId() const { return musicId_; }
    const std::string& url() const { return url_; }
    bool isPlaying() const { return playing_; }

private:
    QCoro::Task<TrtcAudioPlayResult> playLocked(double rate, double volume);
    QCoro::Task<void> release();

    std::shared_ptr<TrtcEngine> engine_;
    std::string url_;
    std::int64_t musicId_;
    Resolver resolver_;
    const async::Context* ctx_;
    Logger* logger_;
    async::AsyncMutex lock_;
    std::optional<std::string> cachedPath_;
    bool playing_ = false;
    bool disposed_ = false;
};

class TrtcAudioManager {
public:
    TrtcAudioManager(std::shared_ptr<TrtcEngine> engine, TrtcAudioServices services);
    ~TrtcAudioManager();

    QCoro::Task<TrtcAudioPlayResult> play(std::string url, double rate, double volume);
    QCoro::Task<std::optional<std::string>> precache(std::string url);
    QCoro::Task<void> stopById(std::int64_t musicId);
    // Throws TrtcAudioStateError after disposal.
    std::shared_ptr<TrtcAudioPlayer> playerFor(const std::string& url);
    QCoro::Task<void> dispose();

    // The download cache, null until first used.
    AudioFileCache* cache() const { return cache_.get(); }

private:
    QCoro::Task<std::string> resolveLocalPath(std::string url);

    std::shared_ptr<TrtcEngine> engine_;
    TrtcAudioServices services_;
    async::AsyncMutex lock_;
    std::map<std::string, std::shared_ptr<TrtcAudioPlayer>> byUrl_;
    std::map<std::int64_t, std::shared_ptr<TrtcAudioPlayer>> byId_;  // ids grow: insertion order
    std::int64_t nextMusicId_ = 1;
    bool disposed_ = false;
    std::unique_ptr<AudioFileCache> cache_;
    async::LifeToken alive_;
};

class TavrinAudioPlayer {
public:
    explicit TavrinAudioPlayer(std::shared_ptr<TrtcAudioManager> manager) : manager_(std::move(manager)) {}
    virtual ~TavrinAudioPlayer() = default;

    // (duration in seconds, music id); throws std::invalid_argument for an
    // empty url and TrtcAudioStateError for a failed play.
    virtual QCoro::Task<std::pair<double, std::int64_t>> play(std::string url, double playbackRate = 1.0,
                                                              double volume = 1.0);
    virtual QCoro::Task<void> stop(std::int64_t id);
    // How many of urls have a local copy afterwards; three downloads at most
    // at once.
    virtual QCoro::Task<std::int64_t> precache(std::vector<std::string> urls);
    virtual QCoro::Task<void> dispose();

private:
    std::shared_ptr<TrtcAudioManager> manager_;
};

}  // namespace app
