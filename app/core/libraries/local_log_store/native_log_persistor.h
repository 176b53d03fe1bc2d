#pragma once
// The file-system storage of the local log store: the "logs" directory under
// the application-support directory (mode 0700), one append-only file per
// local hour (mode 0600). Every file operation (creating the directory,
// writing and syncing a batch, listing, deleting, reading) runs on the
// store's own file worker, in the order the store asks for them; the
// window's thread only prepares the texts and takes in the outcomes. Local
// times (file names, hours) are computed on the window's thread.
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

#include "core/libraries/local_log_store/buffered_log_persistor.h"
#include "async/serial_worker.h"

namespace app {

class NativeLogPersistor : public BufferedLogPersistor {
public:
    // appSupportDir: the application-support directory; empty means there is
    // none, and initialisation fails.
    NativeLogPersistor(const async::Context& context, LogPersistorConfig config, QString appSupportDir);

protected:
    QCoro::Task<void> onInitialize() override;
    QCoro::Task<void> persistBatch(const std::vector<PersistedLogRecord>& records) override;
    QCoro::Task<void> prunePersistedRecords(std::int64_t beforeMicros) override;
    QCoro::Task<std::vector<PersistedLogRecord>> readPersistedRecords(std::int64_t startMicros,
                                                                      std::int64_t endMicros) override;
    // Hands the records to the worker behind whatever it still has to do,
    // waits for all of it until the deadline and ends the worker.
    void persistBatchBeforeExit(const std::vector<PersistedLogRecord>& records,
                                std::int64_t deadlineSteadyMicros) override;

private:
    // Where the log directory is, for a job on the worker: the resolved
    // directory once known, else what to resolve (and create) it from.
    struct Place {
        std::optional<std::filesystem::path> resolved;
        std::string appSupportDir;
        std::string directoryName;
        std::filesystem::path directory() const;
    };
    Place place() const;
    // The ".log" files of the directory, by full path.
    QCoro::Task<std::vector<std::filesystem::path>> listLogFiles();
    // (file name, text) per bucket, in the order each bucket first appears.
    std::vector<std::pair<std::string, std::string>> groupByBucket(const std::vector<PersistedLogRecord>& records);

    QString appSupportDir_;
    std::optional<std::filesystem::path> directory_;
    async::SerialWorker worker_{"log store"};
};

// A store over the application-support directory.
std::shared_ptr<NativeLogPersistor> createLogPersistor(const async::Context& context, LogPersistorConfig config,
                                                       QString appSupportDir);

}  // namespace app
