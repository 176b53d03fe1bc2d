#pragma once
// The local log store: the stored lines of the window's logger in hourly text
// files ("logs/log_YYYYMMDD_HH00.log" under the application-support
// directory), read back by time range and packaged into a zip archive.
//
// Times are microseconds since the Unix epoch; file names and hours are
// always computed in the configured local time zone.
#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "core/libraries/local_log_store/local_time.h"

namespace app {

struct PersistedLogRecord {
    std::int64_t timeMicros = 0;
    std::string content;

    // {"timestampMs": whole milliseconds since the epoch, "content": text}
    nlohmann::ordered_json toJson() const;
    bool operator==(const PersistedLogRecord&) const = default;
};

struct LogPersistorConfig {
    using PersistErrorCallback = std::function<void(std::exception_ptr error, const std::string& stackTrace)>;

    std::chrono::seconds retention{7 * 24 * 3600};
    std::chrono::microseconds flushDelay{1'000'000};
    std::chrono::microseconds pruneInterval{3600LL * 1'000'000};
    std::size_t flushThreshold = 200;
    std::size_t maxPendingRecords = 1000;
    std::string directoryName = "logs";
    PersistErrorCallback onPersistError;
    // Null: the scheduler's clock.
    const async::Clock* clock = nullptr;
    // The zone of file names, hours and archive entries.
    QTimeZone zone = QTimeZone::systemTimeZone();
    // Longest time the synchronous write at dispose() may take.
    std::chrono::microseconds exitFlushBudget{1'000'000};
};

struct LogPersistorArchive {
    std::string name;
    QByteArray bytes;  // the complete zip file
    std::size_t recordCount = 0;
    bool isEmpty() const { return recordCount == 0; }
};

// A bad argument of a store operation; name() is the argument's name.
class LogPersistorArgumentError : public std::invalid_argument {
public:
    LogPersistorArgumentError(std::string name, const std::string& message)
        : std::invalid_argument(message), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// The store's contract. All operations run on the window's thread.
class LogPersistor {
public:
    virtual ~LogPersistor() = default;
    // Prepares the store; idempotent.
    virtual QCoro::Task<void> initialize() = 0;
    // Completes once the record is pending (not when it is on disk).
    virtual QCoro::Task<void> append(std::string content, std::int64_t timeMicros) = 0;
    // Writes every pending record; fails when the write fails.
    virtual QCoro::Task<void> flush() = 0;
    // The records with start <= time <= end as a zip archive called name.
    virtual QCoro::Task<LogPersistorArchive> packageLogs(std::int64_t startMicros, std::int64_t endMicros,
                                                         std::string name) = 0;
};

std::string pad2(int value);
// "log_" + YYYYMMDD + "_" + HHMM + ".log" of the local time of t. Callers
// pass the start of a local hour, whose minute is "00".
std::string buildLogPersistorBucketFileName(std::int64_t timeMicros, const LocalTimeZone& zone);
// The same form as the bucket file name.
std::string buildLogPersistorArchiveEntryName(std::int64_t timeMicros, const LocalTimeZone& zone);
// The local bucket start named by a file name, or none when the name does not
// have the bucket form.
std::optional<std::int64_t> tryParseLogPersistorBucketStartFromFileName(std::string_view name,
                                                                         const LocalTimeZone& zone);
// The records of one file's text, found by their line headers.
std::vector<PersistedLogRecord> parsePersistedLogRecordsFromContent(std::string_view text,
                                                                    const LocalTimeZone& zone);
bool isPersistedLogRecordWithinRange(const PersistedLogRecord& record, std::int64_t startMicros,
                                     std::int64_t endMicros);
// Appends a record's stored text: the content and a line feed unless it
// already ends with one or a carriage return.
void appendStoredRecordText(std::string& out, std::string_view content);
// One deflated UTF-8 entry per local hour; a valid empty zip for no records.
// Throws std::runtime_error when the archive cannot be written.
LogPersistorArchive buildLogPersistorArchive(const LogPersistorConfig& config, const async::Clock& clock,
                                             std::string name, std::vector<PersistedLogRecord> records);

}  // namespace app
