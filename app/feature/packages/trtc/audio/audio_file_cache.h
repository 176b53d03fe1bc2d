#pragma once
// A download cache of remote audio files under one store key: files on disk
// beside a JSON index, entries stale after a period, at most a number of
// entries (the least recently used go first), at most a number of downloads
// at the same time. Files and the index are read and written on a worker
// thread; downloads go through the window's HTTP client.
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/serial_worker.h"
#include "http/http_client.h"

namespace app {

struct AudioFileCacheOptions {
    std::string storeKey = "tavrin_audio_cache";
    std::chrono::microseconds stalePeriod = std::chrono::hours(24 * 30);
    std::size_t maxEntries = 200;
    int maxConcurrentDownloads = 3;
};

class AudioFileCache {
public:
    // The context, client and clock must outlive the cache. directory holds
    // the store key's index file and folder.
    AudioFileCache(const async::Context& ctx, http::HttpClient& http, QString directory,
                   AudioFileCacheOptions options = {});
    // The same over a client of its own.
    AudioFileCache(const async::Context& ctx, std::unique_ptr<http::HttpClient> http, QString directory,
                   AudioFileCacheOptions options = {});
    ~AudioFileCache();

    // The local path of url: a fresh entry whose file exists, else a new
    // download. Throws the download's or the disk's failure.
    QCoro::Task<std::string> getFilePath(std::string url);

    // Ends the cache's work: later calls fail, running downloads are dropped.
    void dispose();

    // Downloads running now and the most that ever ran at once.
    int downloadsInFlight() const { return inFlight_; }
    int mostDownloadsInFlight() const { return mostInFlight_; }

private:
    struct Entry {
        std::string file;         // name inside the folder
        std::int64_t fetchedAt;   // wall micros
        std::int64_t usedAt;      // wall micros
        std::uint64_t useOrder;   // breaks ties of usedAt: later use, larger
    };
    QCoro::Task<void> ensureLoaded();
    QCoro::Task<std::string> download(std::string url);
    QCoro::Task<void> acquireSlot();
    void releaseSlot();
    QCoro::Task<void> saveIndexAndEvict();
    std::int64_t now() const;

    const async::Context* ctx_;
    std::unique_ptr<http::HttpClient> ownedHttp_;
    http::HttpClient* http_;
    QString folder_;
    QString indexPath_;
    AudioFileCacheOptions options_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, async::Completer<std::string>> pending_;
    std::deque<async::Completer<void>> waiting_;
    int inFlight_ = 0;
    int mostInFlight_ = 0;
    std::int64_t nextFile_ = 0;
    std::uint64_t nextUse_ = 0;
    bool loaded_ = false;
    bool disposed_ = false;
    std::optional<async::Completer<void>> loading_;
    std::unique_ptr<async::SerialWorker> worker_;
    async::LifeToken alive_;
};

}  // namespace app
