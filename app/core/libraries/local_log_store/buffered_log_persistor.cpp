#include "buffered_log_persistor.h"

#include <algorithm>

namespace app {

namespace {

class StoreDisposedError : public std::runtime_error {
public:
    StoreDisposedError() : std::runtime_error("log store: disposed") {}
};

}  // namespace

BufferedLogPersistor::BufferedLogPersistor(const async::Context& context, LogPersistorConfig config)
    : context_(&context),
      config_(std::move(config)),
      zone_(config_.zone),
      clock_(config_.clock ? config_.clock : &context.clock()) {}

// Timers hold only a weak reference, so an undisposed store leaves nothing
// behind that could call into it.
BufferedLogPersistor::~BufferedLogPersistor() = default;

void BufferedLogPersistor::persistBatchBeforeExit(const std::vector<PersistedLogRecord>&, std::int64_t) {}

QCoro::Task<void> BufferedLogPersistor::initialize() {
    auto self = shared_from_this();
    if (initialized_) co_return;
    std::optional<QCoro::Task<void>> attempt;
    {
        auto guard = co_await pendingLock_.lock();
        if (disposed_) throw StoreDisposedError();
        // Shares a running attempt; a failed one is forgotten, so the next
        // caller starts again.
        attempt.emplace(initialization_.get([this] { return runInitialization(); }));
    }
    co_await std::move(*attempt);
}

QCoro::Task<void> BufferedLogPersistor::runInitialization() {
    auto self = shared_from_this();
    {
        StorageCall call(*this);
        co_await onInitialize();
    }
    if (disposed_) throw StoreDisposedError();
    co_await pruneIfNeeded(true);
    initialized_ = true;
}

bool BufferedLogPersistor::canAppendAtOnce() const {
    // Taking a free lock and releasing it at once is a no-op: skip it.
    return initialized_ && !disposed_ && !pendingLock_.isLocked();
}

QCoro::Task<void> BufferedLogPersistor::append(std::string content, std::int64_t timeMicros) {
    auto self = shared_from_this();
    if (disposed_) co_return;
    if (canAppendAtOnce()) {
        addPending({timeMicros, std::move(content)});
        co_return;
    }
    { auto guard = co_await pendingLock_.lock(); }
    co_await initialize();
    auto guard = co_await pendingLock_.lock();
    if (disposed_) co_return;
    addPending({timeMicros, std::move(content)});
}

void BufferedLogPersistor::post(std::string content, std::int64_t timeMicros) {
    if (disposed_) return;
    if (!drainingBacklog_ && canAppendAtOnce()) {
        addPending({timeMicros, std::move(content)});
        return;
    }
    backlog_.push_back({timeMicros, std::move(content)});
    // Bounded like the pending list (the store may take long to get ready
    // on a slow disk): the oldest go first, except the one being appended.
    while (backlog_.size() > config_.maxPendingRecords)
        backlog_.erase(backlog_.begin() + (drainingBacklog_ && backlog_.size() > 1 ? 1 : 0));
    drainBacklog();
}

void BufferedLogPersistor::drainBacklog() {
    if (drainingBacklog_) return;
    drainingBacklog_ = true;
    async::spawn(*context_, [](std::shared_ptr<BufferedLogPersistor> self) -> QCoro::Task<void> {
        while (!self->backlog_.empty() && !self->disposed_) {
            // The record stays in the backlog until it is pending, so that
            // dispose() meanwhile (while the store gets ready) writes it.
            const PersistedLogRecord& front = self->backlog_.front();
            try {
                auto appending = self->append(front.content, front.timeMicros);
                co_await std::move(appending);
            } catch (...) {
                // The store could not be initialised: the record is lost.
            }
            if (self->disposed_) break;  // dispose() took the backlog
            self->backlog_.pop_front();
        }
        self->drainingBacklog_ = false;
    }(shared_from_this()));
}

void BufferedLogPersistor::addPending(PersistedLogRecord record) {
    pending_.push_back(std::move(record));
    trimPending();
    scheduleFlush();
}

void BufferedLogPersistor::trimPending() {
    while (pending_.size() > config_.maxPendingRecords) pending_.pop_front();
}

void BufferedLogPersistor::scheduleFlush() {
    if (pending_.empty() || disposed_) return;
    auto startTimer = [this] {
        if (flushTimer_) return;  // never restarted: the delay counts from the first record
        std::weak_ptr<BufferedLogPersistor> weak = weak_from_this();
        flushTimer_ = context_->scheduler().callAfter(config_.flushDelay, [weak] {
            auto self = weak.lock();
            if (!self || self->disposed_) return;
            self->flushTimer_.reset();
            self->startBackgroundFlush();
        });
    };
    if (failing_) {
        startTimer();
        return;
    }
    if (pending_.size() >= config_.flushThreshold) {
        if (flushTimer_) context_->scheduler().cancel(*std::exchange(flushTimer_, std::nullopt));
        startBackgroundFlush();
        return;
    }
    startTimer();
}

bool BufferedLogPersistor::isIdle() const {
    return storageCalls_ == 0 && !pendingLock_.isLocked() && !fileLock_.isLocked() && inTransit_.empty() &&
           backlog_.empty() && !drainingBacklog_;
}

bool BufferedLogPersistor::hasBatchInTransit() const {
    return std::any_of(inTransit_.begin(), inTransit_.end(), [](const Batch& b) { return !b.withdrawnBy; });
}

void BufferedLogPersistor::startBackgroundFlush() {
    if (disposed_) return;
    // While a batch is on its way to the files, later records stay in the
    // (bounded) pending list and go out together when that write ends (its
    // end schedules the next flush). A slow disk thus costs larger batches,
    // not a growing queue of them.
    if (hasBatchInTransit()) return;
    async::spawn(*context_, [](std::shared_ptr<BufferedLogPersistor> self) -> QCoro::Task<void> {
        try {
            co_await self->flushPending();
        } catch (...) {
            // Reported through the persist-error callback when it was a write.
        }
    }(shared_from_this()));
}

QCoro::Task<void> BufferedLogPersistor::flushPending() {
    auto self = shared_from_this();
    std::optional<async::TimerId> timer;
    auto batch = inTransit_.end();
    {
        auto guard = co_await pendingLock_.lock();
        if (disposed_) co_return;
        timer = std::exchange(flushTimer_, std::nullopt);
        if (!pending_.empty()) {
            batch = inTransit_.insert(inTransit_.end(),
                                      Batch{std::vector<PersistedLogRecord>(std::make_move_iterator(pending_.begin()),
                                                                            std::make_move_iterator(pending_.end())),
                                            false, nullptr});
            pending_.clear();
        }
    }
    if (timer) context_->scheduler().cancel(*timer);

    if (batch == inTransit_.end()) {
        // Nothing pending: complete only after a write in progress.
        { auto guard = co_await fileLock_.lock(); }
    } else {
        std::exception_ptr error;
        {
            auto guard = co_await fileLock_.lock();
            if (disposed_) co_return;  // dispose() wrote the batch
            if (batch->withdrawnBy) {
                // Its records are pending again, behind the failed batch.
                error = batch->withdrawnBy;
                inTransit_.erase(batch);
                std::rethrow_exception(error);
            }
            batch->writing = true;
            try {
                StorageCall call(*this);
                co_await persistBatch(batch->records);
            } catch (...) {
                error = std::current_exception();
            }
            batch->writing = false;
        }
        if (!error) {
            inTransit_.erase(batch);
            auto guard = co_await pendingLock_.lock();
            if (disposed_) co_return;
            failing_ = false;
            // Records that arrived during the write go out now or with the timer.
            scheduleFlush();
        } else {
            bool firstFailure = false;
            {
                auto guard = co_await pendingLock_.lock();
                if (disposed_) co_return;  // dispose() wrote the batch
                // Back in front of the records that arrived meanwhile, with
                // the batches taken after it and not written yet, so that
                // the records still reach the files in arrival order.
                std::vector<PersistedLogRecord> back = std::move(batch->records);
                inTransit_.erase(batch);
                for (auto& later : inTransit_) {
                    if (later.writing || later.withdrawnBy) continue;
                    back.insert(back.end(), std::make_move_iterator(later.records.begin()),
                                std::make_move_iterator(later.records.end()));
                    later.records.clear();
                    later.withdrawnBy = error;
                }
                pending_.insert(pending_.begin(), std::make_move_iterator(back.begin()),
                                std::make_move_iterator(back.end()));
                trimPending();
                firstFailure = !failing_;
                failing_ = true;
                scheduleFlush();
            }
            if (firstFailure && config_.onPersistError) {
                try {
                    config_.onPersistError(error, std::string());
                } catch (...) {
                }
            }
            std::rethrow_exception(error);
        }
    }
    if (disposed_) co_return;
    co_await pruneIfNeeded(false);
}

QCoro::Task<void> BufferedLogPersistor::pruneIfNeeded(bool forced) {
    auto self = shared_from_this();
    const std::int64_t now = clock_->nowMicros();
    if (!forced && lastPrune_ && now - *lastPrune_ < config_.pruneInterval.count()) co_return;
    if (!forced && pruning_) co_return;  // one is under way
    const std::int64_t retention = std::chrono::duration_cast<std::chrono::microseconds>(config_.retention).count();
    pruning_ = true;
    std::exception_ptr error;
    try {
        StorageCall call(*this);
        co_await prunePersistedRecords(now - retention);
    } catch (...) {
        error = std::current_exception();
    }
    pruning_ = false;
    if (error) std::rethrow_exception(error);
    lastPrune_ = now;
}

QCoro::Task<void> BufferedLogPersistor::flush() {
    auto self = shared_from_this();
    co_await initialize();
    co_await flushPending();
}

QCoro::Task<LogPersistorArchive> BufferedLogPersistor::packageLogs(std::int64_t startMicros, std::int64_t endMicros,
                                                                   std::string name) {
    auto self = shared_from_this();
    if (startMicros > endMicros)
        throw LogPersistorArgumentError("start", "start must be earlier than or equal to end.");
    co_await flush();
    std::vector<PersistedLogRecord> records;
    {
        StorageCall call(*this);
        records = co_await readPersistedRecords(startMicros, endMicros);
    }
    co_return buildLogPersistorArchive(config_, *clock_, std::move(name), std::move(records));
}

void BufferedLogPersistor::dispose() {
    if (disposed_) return;
    disposed_ = true;
    if (flushTimer_) context_->scheduler().cancel(*std::exchange(flushTimer_, std::nullopt));
    // Oldest first: batches taken but not written, the pending list, then
    // records still waiting to be appended.
    std::vector<PersistedLogRecord> rest;
    for (auto it = inTransit_.begin(); it != inTransit_.end();) {
        if (it->writing) {
            ++it;
            continue;
        }
        for (auto& r : it->records) rest.push_back(std::move(r));
        it = inTransit_.erase(it);
    }
    for (auto& r : pending_) rest.push_back(std::move(r));
    for (auto& r : backlog_) rest.push_back(std::move(r));
    pending_.clear();
    backlog_.clear();
    // Called also without records: a write may still be under way.
    try {
        persistBatchBeforeExit(rest, clock_->steadyMicros() + config_.exitFlushBudget.count());
    } catch (...) {
        // Nothing is left to report to at this point.
    }
}

}  // namespace app
