/*
 * Serves remote audio from local files and downloads what is absent or stale. getFilePath loads
 * the index once, answers from entries_ when it can, joins a download of the same URL through
 * pending_, or starts one. A download takes a slot, fetches, writes the file on the worker,
 * records the entry and then saves the index, evicting entries over the limit. The maps and
 * counters are touched by the coroutines, while worker jobs get copies of what they need. Since a
 * coroutine can outlast the cache, the download path tests a weak life token after its waits
 * before using members.
 */
#include "feature/packages/trtc/audio/audio_file_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>

namespace app {

namespace {

// An index larger than this is not read (it would hold far more than the
// entries the cache keeps).
constexpr qint64 kMaxIndexBytes = 4 * 1024 * 1024;

// One entry as the index holds it. The in-memory useOrder is not stored; loading assigns it
// afresh.
struct StoredEntry {
    std::string url;
    std::string file;
    std::int64_t fetchedAt = 0;
    std::int64_t usedAt = 0;
};

// Reads the index; a missing, over-long or malformed one is empty. Entries
// whose file name is not a plain name are skipped.
std::vector<StoredEntry> readIndex(const QString& path) {
    std::vector<StoredEntry> out;
    QFile file(path);
    if (!file.exists() || file.size() > kMaxIndexBytes || !file.open(QIODevice::ReadOnly)) return out;
    const QByteArray bytes = file.readAll();
    // With exceptions turned off, malformed text yields a discarded value, which is not an object
    // and so ends in the empty result below.
    const auto json = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (!json.is_object() || !json.contains("entries") || !json["entries"].is_array()) return out;
    for (const auto& item : json["entries"]) {
        if (!item.is_object()) continue;
        StoredEntry entry;
        if (!item.contains("url") || !item["url"].is_string()) continue;
        if (!item.contains("file") || !item["file"].is_string()) continue;
        entry.url = item["url"].get<std::string>();
        entry.file = item["file"].get<std::string>();
        // The name is later joined to the cache folder for reading, overwriting and removing, so
        // separators and a leading dot are refused: "../a.mp3" or ".." would lead outside it.
        if (entry.file.empty() || entry.file.find_first_of("/\\") != std::string::npos || entry.file[0] == '.') continue;
        // A time that is missing or not an integer stays 0, which makes the entry look long stale,
        // or the first to be evicted.
        if (item.contains("fetchedAt") && item["fetchedAt"].is_number_integer())
            entry.fetchedAt = item["fetchedAt"].get<std::int64_t>();
        if (item.contains("usedAt") && item["usedAt"].is_number_integer())
            entry.usedAt = item["usedAt"].get<std::int64_t>();
        out.push_back(std::move(entry));
    }
    return out;
}

void writeIndex(const QString& path, const std::vector<StoredEntry>& entries) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : entries)
        list.push_back({{"url", e.url}, {"file", e.file}, {"fetchedAt", e.fetchedAt}, {"usedAt", e.usedAt}});
    const std::string text = nlohmann::json{{"entries", list}}.dump();
    // QSaveFile writes to a temporary file and replaces the index only on commit, so a failure
    // leaves the previous index whole. commit also fails after an earlier write error, which is
    // why the write itself is not tested.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the audio cache index");
    file.write(text.data(), static_cast<qint64>(text.size()));
    if (!file.commit()) throw std::runtime_error("cannot write the audio cache index");
}

// The extension of the URL's path when it is short and plain, else none.
std::string extensionOf(const std::string& url) {
    // Taking the URL's path first keeps a query out of the suffix: a path ending in "ding.MP3"
    // followed by "?v=2" gives ".mp3".
    const QString suffix = QFileInfo(QUrl(QString::fromStdString(url)).path()).suffix();
    if (suffix.isEmpty() || suffix.size() > 8) return {};
    for (const QChar c : suffix)
        if (!c.isLetterOrNumber()) return {};
    return "." + suffix.toLower().toStdString();
}

}  // namespace

// The store key is read for both paths before options is moved, because folder_ and indexPath_ are
// declared ahead of options_. Keep that member order. The default key gives the folder
// "tavrin_audio_cache" and, beside it, "tavrin_audio_cache.json".
AudioFileCache::AudioFileCache(const async::Context& ctx, http::HttpClient& http, QString directory,
                               AudioFileCacheOptions options)
    : ctx_(&ctx),
      http_(&http),
      folder_(QDir(directory).filePath(QString::fromStdString(options.storeKey))),
      indexPath_(QDir(directory).filePath(QString::fromStdString(options.storeKey) + ".json")),
      options_(std::move(options)),
      worker_(std::make_unique<async::SerialWorker>("audio cache")) {}

AudioFileCache::AudioFileCache(const async::Context& ctx, std::unique_ptr<http::HttpClient> http, QString directory,
                               AudioFileCacheOptions options)
    : AudioFileCache(ctx, *http, std::move(directory), std::move(options)) {
    // Moving the pointer does not move the client, so the address that http_ took in the delegated
    // constructor stays valid.
    ownedHttp_ = std::move(http);
}

AudioFileCache::~AudioFileCache() = default;

std::int64_t AudioFileCache::now() const { return ctx_->clock().nowMicros(); }

void AudioFileCache::dispose() {
    if (disposed_) return;
    disposed_ = true;
    // Downloads waiting for a slot end with the disposal error.
    auto waiting = std::move(waiting_);
    // The list is emptied before the waiters are failed, so nothing they do on resuming can
    // disturb the loop. They never held a slot, so inFlight_ is left as it is.
    waiting_.clear();
    for (auto& w : waiting) w.completeError(std::make_exception_ptr(std::runtime_error("Audio cache disposed")));
}

// Loads the index once. Callers that come during a load wait for its completer and share its
// outcome.
QCoro::Task<void> AudioFileCache::ensureLoaded() {
    if (loaded_) co_return;
    if (loading_) {
        auto wait = loading_->future();
        co_await std::move(wait);
        co_return;
    }
    loading_.emplace();
    // A copy that shares the completer's state, so waiters can still be told of a failure after
    // loading_ has been reset.
    auto done = *loading_;
    const QString indexPath = indexPath_;
    const QString folder = folder_;
    std::vector<StoredEntry> stored;
    try {
        // Runs on the worker thread, so it captures copies of the paths and touches no member.
        std::function<std::vector<StoredEntry>()> job = [indexPath, folder] {
            QDir().mkpath(folder);
            auto entries = readIndex(indexPath);
            // Only entries whose file is still there.
            std::erase_if(entries, [&](const StoredEntry& e) {
                return !QFileInfo::exists(QDir(folder).filePath(QString::fromStdString(e.file)));
            });
            return entries;
        };
        auto task = worker_->run(std::move(job));
        stored = co_await std::move(task);
    } catch (...) {
        // Clearing loading_ lets the next call try the load again.
        loading_.reset();
        done.completeError(std::current_exception());
        throw;
    }
    // Oldest use first, so that the nextUse_ numbers handed out below rise with recency, as they
    // do for uses in this run.
    std::stable_sort(stored.begin(), stored.end(),
                     [](const StoredEntry& a, const StoredEntry& b) { return a.usedAt < b.usedAt; });
    for (auto& e : stored) {
        entries_[e.url] = Entry{e.file, e.fetchedAt, e.usedAt, nextUse_++};
        // New files never take the name of a stored one.
        const auto digits = e.file.substr(0, e.file.find('.'));
        // A stored "12.mp3" raises nextFile_ to at least 13. Names that are not all digits cannot
        // clash with the numbering, and the length limit keeps std::stoll from overflowing.
        if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
            digits.size() < 18)
            nextFile_ = std::max<std::int64_t>(nextFile_, std::stoll(digits) + 1);
    }
    loaded_ = true;
    done.complete();
}

QCoro::Task<std::string> AudioFileCache::getFilePath(std::string url) {
    if (disposed_) throw std::runtime_error("Audio cache disposed");
    co_await ensureLoaded();
    auto it = entries_.find(url);
    // Fresh means strictly younger than the period: the default 30 days are 2,592,000,000,000
    // microseconds, and an entry of exactly that age is fetched again. A hit updates the use in
    // memory only; it reaches the index with the next download's save.
    if (it != entries_.end() && now() - it->second.fetchedAt < options_.stalePeriod.count()) {
        it->second.usedAt = now();
        it->second.useOrder = nextUse_++;
        co_return QDir(folder_).filePath(QString::fromStdString(it->second.file)).toStdString();
    }
    // There is no suspension between this lookup and the emplace below, so two callers cannot both
    // start a download of one URL.
    auto pending = pending_.find(url);
    if (pending != pending_.end()) {
        auto wait = pending->second.future();
        co_return co_await std::move(wait);
    }
    async::Completer<std::string> result;
    pending_.emplace(url, result);
    std::weak_ptr<void> alive = alive_.weak();
    try {
        auto task = download(url);
        std::string path = co_await std::move(task);
        // The cache may have ended during the download, so the map is touched only while it lives.
        // The completer is a local copy and is completed either way, which frees the callers that
        // joined.
        if (async::stillAlive(alive)) pending_.erase(url);
        result.complete(path);
        co_return path;
    } catch (...) {
        if (async::stillAlive(alive)) pending_.erase(url);
        result.completeError(std::current_exception());
        throw;
    }
}

// Takes a download slot or queues for one. With a limit of 3, a fourth download waits; when one
// ends, the slot is handed straight to it and inFlight_ stays 3, so a newcomer cannot slip in
// between.
QCoro::Task<void> AudioFileCache::acquireSlot() {
    if (inFlight_ < options_.maxConcurrentDownloads) {
        ++inFlight_;
    } else {
        async::Completer<void> turn;
        waiting_.push_back(turn);
        auto wait = turn.future();
        co_await std::move(wait);  // the releasing download hands its slot over
    }
    mostInFlight_ = std::max(mostInFlight_, inFlight_);
}

void AudioFileCache::releaseSlot() {
    if (!waiting_.empty()) {
        auto next = waiting_.front();
        waiting_.pop_front();
        next.complete();  // the slot passes on; inFlight_ stays
        return;
    }
    --inFlight_;
}

QCoro::Task<std::string> AudioFileCache::download(std::string url) {
    co_await acquireSlot();
    std::weak_ptr<void> alive = alive_.weak();
    // Gives the slot back on every way out, exceptions included. It is created only after the slot
    // was obtained, so a wait that failed releases nothing.
    struct SlotRelease {
        AudioFileCache* self;
        std::weak_ptr<void> alive;
        ~SlotRelease() {
            if (async::stillAlive(alive)) self->releaseSlot();
        }
    } release{this, alive};

    http::RequestOptions request;
    request.method = "GET";
    request.path = url;
    request.responseType = http::ResponseType::bytes;
    auto fetch = http_->fetch(std::move(request));
    http::Response response = co_await std::move(fetch);
    // The life test must come first, since disposed_ is itself a member of the cache.
    if (!async::stillAlive(alive) || disposed_) throw std::runtime_error("Audio cache disposed");

    std::string file;
    auto old = entries_.find(url);
    if (old != entries_.end()) {
        // A stale URL keeps its file name, so the new body replaces the old file and leaves no
        // orphan. A new URL takes the next number before any further wait, so parallel downloads
        // get different names.
        file = old->second.file;
    } else {
        file = std::to_string(nextFile_++) + extensionOf(url);
    }
    const QString path = QDir(folder_).filePath(QString::fromStdString(file));
    QByteArray body = response.body;
    std::function<void()> write = [path, body] {
        // The old file stays intact unless the whole body was written and committed.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit())
            throw std::runtime_error("cannot write the audio file");
    };
    auto writing = worker_->run(std::move(write));
    co_await std::move(writing);
    if (!async::stillAlive(alive) || disposed_) throw std::runtime_error("Audio cache disposed");
    const std::int64_t at = now();
    // Recorded only after the file is on disk, so an entry never points to a download that failed
    // to write.
    entries_[url] = Entry{file, at, at, nextUse_++};
    auto saving = saveIndexAndEvict();
    co_await std::move(saving);
    co_return path.toStdString();
}

// Trims entries_ to the limit, then removes the evicted files and rewrites the whole index in one
// worker job.
QCoro::Task<void> AudioFileCache::saveIndexAndEvict() {
    std::vector<std::string> evicted;
    while (entries_.size() > options_.maxEntries) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            // The least recent use goes first, and useOrder decides between equal times. With a
            // limit of 200, the 201st entry pushes out one. The loop runs only while the map is
            // not empty, so there is a minimum to erase.
            if (a.second.usedAt != b.second.usedAt) return a.second.usedAt < b.second.usedAt;
            return a.second.useOrder < b.second.useOrder;
        });
        evicted.push_back(oldest->second.file);
        entries_.erase(oldest);
    }
    std::vector<StoredEntry> stored;
    stored.reserve(entries_.size());
    for (const auto& [url, e] : entries_) stored.push_back(StoredEntry{url, e.file, e.fetchedAt, e.usedAt});
    const QString folder = folder_;
    const QString indexPath = indexPath_;
    std::function<void()> job = [folder, indexPath, stored = std::move(stored), evicted = std::move(evicted)] {
        // Files go before the index is written. If that write fails, the old index names files
        // that are gone, and the next load drops such entries.
        for (const auto& f : evicted) QFile::remove(QDir(folder).filePath(QString::fromStdString(f)));
        writeIndex(indexPath, stored);
    };
    auto task = worker_->run(std::move(job));
    co_await std::move(task);
}

}  // namespace app
