#pragma once
// The buffering half of the local log store: the pending records, the two
// first-in-first-out locks (pending list; file writes, never held together),
// the flush timer, the retry while writes fail and the pruning schedule. The
// storage itself comes from four hooks that a subclass supplies; they may
// complete later (the file store does its work on a thread of its own), and
// the batches reach them one at a time, in the order they were taken.
#include <deque>
#include <list>
#include <memory>
#include <optional>

#include "core/libraries/local_log_store/log_persistor.h"

namespace app {

class BufferedLogPersistor : public LogPersistor, public std::enable_shared_from_this<BufferedLogPersistor> {
public:
    // Instances live in a shared_ptr: the store's asynchronous steps keep it
    // alive across their awaits.
    BufferedLogPersistor(const async::Context& context, LogPersistorConfig config);
    ~BufferedLogPersistor() override;

    QCoro::Task<void> initialize() override;
    QCoro::Task<void> append(std::string content, std::int64_t timeMicros) override;
    QCoro::Task<void> flush() override;
    QCoro::Task<LogPersistorArchive> packageLogs(std::int64_t startMicros, std::int64_t endMicros,
                                                 std::string name) override;

    // append() without waiting: the logger's entry. Records keep their call
    // order; a failure (the store cannot be initialised) drops the record.
    void post(std::string content, std::int64_t timeMicros);

    // Ends the store with the window: cancels its timer and writes what is
    // still pending (after a batch whose write is under way) synchronously,
    // within the configured budget. Later calls do nothing and the store
    // accepts no more records.
    void dispose();

    const LogPersistorConfig& config() const { return config_; }
    const LocalTimeZone& zone() const { return zone_; }
    std::size_t pendingCount() const { return pending_.size(); }
    bool isFailing() const { return failing_; }
    // Nothing under way: no lock held, no batch taken and not yet written, no
    // storage hook running, no record waiting to be appended. Records may
    // still be pending for the timer.
    bool isIdle() const;

protected:
    // Makes the storage ready.
    virtual QCoro::Task<void> onInitialize() = 0;
    // Writes one batch (records in arrival order).
    virtual QCoro::Task<void> persistBatch(const std::vector<PersistedLogRecord>& records) = 0;
    // Deletes what is older than the instant `before`.
    virtual QCoro::Task<void> prunePersistedRecords(std::int64_t beforeMicros) = 0;
    virtual QCoro::Task<std::vector<PersistedLogRecord>> readPersistedRecords(std::int64_t startMicros,
                                                                              std::int64_t endMicros) = 0;
    // The last write at dispose(), called once, also with no records: writes
    // them after any write still under way and ends the storage's own work,
    // synchronously; may give up once deadlineSteadyMicros (on the clock's
    // steady time) has passed. The default writes nothing.
    virtual void persistBatchBeforeExit(const std::vector<PersistedLogRecord>& records,
                                        std::int64_t deadlineSteadyMicros);

    const async::Clock& clock() const { return *clock_; }

private:
    struct Batch {
        std::vector<PersistedLogRecord> records;
        bool writing = false;
        // Set when an earlier batch failed to write and this one's records
        // went back to the pending list with it.
        std::exception_ptr withdrawnBy;
    };
    // Counts a storage hook that is under way (for isIdle()).
    struct StorageCall {
        explicit StorageCall(BufferedLogPersistor& s) : store(&s) { ++store->storageCalls_; }
        ~StorageCall() { --store->storageCalls_; }
        StorageCall(const StorageCall&) = delete;
        StorageCall& operator=(const StorageCall&) = delete;
        BufferedLogPersistor* store;
    };

    QCoro::Task<void> runInitialization();
    QCoro::Task<void> flushPending();
    QCoro::Task<void> pruneIfNeeded(bool forced);
    void addPending(PersistedLogRecord record);  // under the pending lock
    void trimPending();                          // under the pending lock
    void scheduleFlush();                        // under the pending lock
    void startBackgroundFlush();
    bool hasBatchInTransit() const;
    bool canAppendAtOnce() const;
    void drainBacklog();

    const async::Context* context_;
    LogPersistorConfig config_;
    LocalTimeZone zone_;
    const async::Clock* clock_;
    async::AsyncMutex pendingLock_;
    async::AsyncMutex fileLock_;
    std::deque<PersistedLogRecord> pending_;
    async::SharedResult<void> initialization_{false};
    bool initialized_ = false;
    std::optional<async::TimerId> flushTimer_;
    bool failing_ = false;
    std::optional<std::int64_t> lastPrune_;
    bool pruning_ = false;
    int storageCalls_ = 0;
    // Batches taken from the pending list and not yet written or put back.
    std::list<Batch> inTransit_;
    // post() records waiting for the store to become ready, in call order.
    std::deque<PersistedLogRecord> backlog_;
    bool drainingBacklog_ = false;
    bool disposed_ = false;
};

}  // namespace app
