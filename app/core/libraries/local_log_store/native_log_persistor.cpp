/*
 * Stores batches of log records in hourly files and finds, reads and deletes those files by time.
 * Each operation prepares its input first and hands worker_ a job that owns copies of all it
 * needs. Names and local times are worked out outside the jobs, because the zone's offset cache
 * has no lock. Reading and pruning follow the same path: list the directory, judge each file by
 * the hour in its name, then run a second job on the chosen ones. Until onInitialize has filled
 * directory_, each job that needs the directory resolves it again. The write before exit ends the
 * worker, so it must come last.
 */
#include "native_log_persistor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace app {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kHourMicros = 3600LL * 1'000'000;

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), "log store: " + what);
}

// Appends text to one file (created 0600) and flushes it to disk.
void appendToFile(const fs::path& file, std::string_view text) {
    // The mode applies only when the file is created; O_APPEND puts each write at the current end
    // of the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throwErrno(errno, "cannot open " + file.string());
    const char* p = text.data();
    std::size_t left = text.size();
    // write may accept only part of the text, so p and left advance by what was taken. An
    // interrupted call took nothing and is repeated. An error partway leaves the bytes already
    // written in the file.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, which may overwrite it.
            const int error = errno;
            ::close(fd);
            throwErrno(error, "cannot write " + file.string());
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Without this the text could still sit in the system's cache when the job reports success.
    if (::fdatasync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throwErrno(error, "cannot flush " + file.string());
    }
    ::close(fd);
}

std::string readWholeFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwErrno(errno, "cannot read " + file.string());
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throwErrno(error, "cannot read " + file.string());
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The log directory under base, created when missing (with its parents) and
// kept owner-only.
fs::path resolveLogDirectory(const std::string& base, const std::string& name) {
    if (base.empty()) throw std::runtime_error("log store: no application-support directory");
    fs::create_directories(fs::path(base));
    const fs::path dir = fs::path(base) / name;
    // An existing entry is accepted here whatever it is; the stat below then makes sure that it is
    // a directory.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throwErrno(errno, "cannot create " + dir.string());
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) throwErrno(errno, "cannot read " + dir.string());
    if (!S_ISDIR(st.st_mode)) throwErrno(ENOTDIR, "cannot use " + dir.string());
    // The logs may hold personal data: owner only.
    if ((st.st_mode & 07777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        throwErrno(errno, "cannot protect " + dir.string());
    return dir;
}

// A missing directory gives an empty list, not an error. Directory iteration has no defined order,
// so the paths are sorted, which puts bucket names in date order.
std::vector<fs::path> logFilesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".log") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
    return files;
}

}  // namespace

// Called inside jobs, since resolving touches the disk. The result is not stored here; only
// onInitialize keeps it.
fs::path NativeLogPersistor::Place::directory() const {
    return resolved ? *resolved : resolveLogDirectory(appSupportDir, directoryName);
}

NativeLogPersistor::NativeLogPersistor(const async::Context& context, LogPersistorConfig config,
                                       QString appSupportDir)
    : BufferedLogPersistor(context, std::move(config)), appSupportDir_(std::move(appSupportDir)) {}

// Returns copies, so a job holding a Place never reads the store's members from the worker's
// thread.
NativeLogPersistor::Place NativeLogPersistor::place() const {
    return Place{directory_, appSupportDir_.toStdString(), config().directoryName};
}

// Jobs for the file worker are handed over in statements of their own: GCC 12
// destroys a non-trivial temporary inside a co_await expression twice.
QCoro::Task<std::vector<fs::path>> NativeLogPersistor::listLogFiles() {
    auto listing = worker_.run<std::vector<fs::path>>([where = place()] { return logFilesIn(where.directory()); });
    co_return co_await std::move(listing);
}

// Keeps the current bucket's range so that a run of records from one hour needs a single zone
// lookup and name: 09:15 and 09:59 share [09:00, 10:00), and 10:00 opens the next. Must run
// outside the worker because it uses zone().
std::vector<std::pair<std::string, std::string>> NativeLogPersistor::groupByBucket(
    const std::vector<PersistedLogRecord>& records) {
    std::vector<std::pair<std::string, std::string>> buckets;
    std::int64_t bucketStart = 0;
    std::int64_t bucketEnd = 0;  // empty range: no bucket yet
    std::string* text = nullptr;
    for (const auto& record : records) {
        if (!text || record.timeMicros < bucketStart || record.timeMicros >= bucketEnd) {
            bucketStart = zone().startOfLocalHour(record.timeMicros);
            bucketEnd = bucketStart + kHourMicros;
            const std::string name = buildLogPersistorBucketFileName(bucketStart, zone());
            // Records need not be in time order: a 09:58 after a 10:00 finds the 09:00 bucket
            // again instead of adding a second one with the same name.
            auto it = std::find_if(buckets.begin(), buckets.end(), [&](const auto& b) { return b.first == name; });
            if (it == buckets.end()) {
                buckets.emplace_back(name, std::string());
                it = std::prev(buckets.end());
            }
            // emplace_back may move the elements, so the pointer is taken again after each change
            // of bucket.
            text = &it->second;
        }
        appendStoredRecordText(*text, record.content);
    }
    return buckets;
}

QCoro::Task<void> NativeLogPersistor::onInitialize() {
    // Makes a repeated call harmless. When resolving throws, directory_ stays empty and a later
    // call tries again.
    if (directory_) co_return;
    auto resolving = worker_.run<fs::path>([where = place()] { return where.directory(); });
    directory_ = co_await std::move(resolving);
}

QCoro::Task<void> NativeLogPersistor::persistBatch(const std::vector<PersistedLogRecord>& records) {
    if (records.empty()) co_return;
    // The capture runs groupByBucket before the job is handed over, so the worker sees only
    // finished names and texts and never the records reference. Buckets are written one after
    // another; if one fails, those before it stay on disk.
    auto writing = worker_.run<void>([where = place(), buckets = groupByBucket(records)] {
        const fs::path dir = where.directory();
        for (const auto& [name, text] : buckets) appendToFile(dir / name, text);
    });
    co_await std::move(writing);
}

void NativeLogPersistor::persistBatchBeforeExit(const std::vector<PersistedLogRecord>& records,
                                                std::int64_t deadlineSteadyMicros) {
    // The budget is counted on the window's clock; the wait is for a real
    // thread, so it is measured in real time.
    const std::int64_t budget = std::max<std::int64_t>(0, deadlineSteadyMicros - clock().steadyMicros());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(budget);
    if (!records.empty()) {
        worker_.post([where = place(), buckets = groupByBucket(records), deadline] {
            const fs::path dir = where.directory();
            for (const auto& [name, text] : buckets) {
                // Checked before each file, so a late job starts no further write, though one
                // already under way is not cut short. Buckets not reached by then are not written.
                if (std::chrono::steady_clock::now() > deadline) return;
                appendToFile(dir / name, text);
            }
        });
    }
    // Called even without records, as earlier jobs may still be waiting and the worker has to end
    // either way. It follows post so that the wait covers this batch too.
    worker_.stop(deadline);
}

QCoro::Task<void> NativeLogPersistor::prunePersistedRecords(std::int64_t beforeMicros) {
    const std::vector<fs::path> listed = co_await listLogFiles();
    std::vector<fs::path> expired;
    for (const fs::path& file : listed) {
        const auto start = tryParseLogPersistorBucketStartFromFileName(file.filename().string(), zone());
        // A file goes only when its whole hour has passed. With a limit of 10:30 the 09:00 file,
        // ending at 10:00, is deleted and the 10:00 file stays. Names without the bucket form are
        // left alone.
        if (start && *start + kHourMicros <= beforeMicros) expired.push_back(file);
    }
    if (expired.empty()) co_return;
    auto deleting = worker_.run<void>([expired = std::move(expired)] {
        for (const fs::path& file : expired) {
            // A file that is already gone counts as deleted. Any other error ends the job and
            // leaves the remaining files in place.
            if (::unlink(file.c_str()) != 0 && errno != ENOENT) throwErrno(errno, "cannot delete " + file.string());
        }
    });
    co_await std::move(deleting);
}

QCoro::Task<std::vector<PersistedLogRecord>> NativeLogPersistor::readPersistedRecords(std::int64_t startMicros,
                                                                                      std::int64_t endMicros) {
    const std::vector<fs::path> listed = co_await listLogFiles();
    std::vector<fs::path> files;
    std::vector<std::int64_t> bucketStarts;
    for (const fs::path& file : listed) {
        const auto bucketStart = tryParseLogPersistorBucketStartFromFileName(file.filename().string(), zone());
        if (!bucketStart) continue;
        // Keeps files whose hour overlaps the range. For 09:30 to 10:00 the 09:00 and 10:00 files
        // are read, the latter because the end is inclusive, while the 08:00 file ends too early.
        if (!(*bucketStart + kHourMicros > startMicros && *bucketStart <= endMicros)) continue;
        files.push_back(file);
        // bucketStarts, files and later texts share their indexes, so entries must be added to the
        // first two together.
        bucketStarts.push_back(*bucketStart);
    }
    std::vector<std::string> texts;
    if (!files.empty()) {
        // The job takes a copy of files and returns the texts in the same order. One unreadable
        // file fails the whole read.
        auto reading = worker_.run<std::vector<std::string>>([files] {
            std::vector<std::string> read;
            read.reserve(files.size());
            for (const fs::path& file : files) read.push_back(readWholeFile(file));
            return read;
        });
        texts = co_await std::move(reading);
    }
    std::vector<PersistedLogRecord> kept;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        if (text.empty()) continue;
        auto records = parsePersistedLogRecordsFromContent(text, zone());
        // Also true when headers are present but none of their times can be read. Such a text
        // skips the exact range check: for a range from 09:30, the 09:00 file is kept with the
        // time 09:00.
        if (records.empty()) {
            // A file without any header line is kept whole, under its hour.
            kept.push_back({bucketStarts[i], text});
            continue;
        }
        for (auto& record : records)
            if (isPersistedLogRecordWithinRange(record, startMicros, endMicros)) kept.push_back(std::move(record));
    }
    // Lines in a file are in the order they were appended, which need not be time order. Equal
    // times keep their file order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.timeMicros < b.timeMicros; });
    co_return kept;
}

// Touches no directory yet; that begins with the first job that resolves it.
std::shared_ptr<NativeLogPersistor> createLogPersistor(const async::Context& context, LogPersistorConfig config,
                                                       QString appSupportDir) {
    return std::make_shared<NativeLogPersistor>(context, std::move(config), std::move(appSupportDir));
}

}  // namespace app
