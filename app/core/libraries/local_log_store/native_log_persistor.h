#pragma once
// The file-system storage of the local log store: the "logs" directory under
// the application-support directory (mode 0700), one append-only file per
// local hour (mode 0600).
#include <QString>

#include <filesystem>
#include <optional>

#include "core/libraries/local_log_store/buffered_log_persistor.h"

namespace app {

class NativeLogPersistor : public BufferedLogPersistor {
public:
    // appSupportDir: the application-support directory; empty means there is
    // none, and initialisation fails.
    NativeLogPersistor(const async::Context& context, LogPersistorConfig config, QString appSupportDir);

    // The log directory (resolved and created at the first use).
    std::filesystem::path logDirectory();

protected:
    QCoro::Task<void> onInitialize() override;
    QCoro::Task<void> persistBatch(const std::vector<PersistedLogRecord>& records) override;
    QCoro::Task<void> prunePersistedRecords(std::int64_t beforeMicros) override;
    QCoro::Task<std::vector<PersistedLogRecord>> readPersistedRecords(std::int64_t startMicros,
                                                                      std::int64_t endMicros) override;
    void persistBatchBeforeExit(const std::vector<PersistedLogRecord>& records,
                                std::int64_t deadlineSteadyMicros) override;

private:
    std::vector<std::filesystem::path> listLogFiles();
    // (file name, text) per bucket, in the order each bucket first appears.
    std::vector<std::pair<std::string, std::string>> groupByBucket(const std::vector<PersistedLogRecord>& records);

    QString appSupportDir_;
    std::optional<std::filesystem::path> directory_;
};

// A store over the application-support directory.
std::shared_ptr<NativeLogPersistor> createLogPersistor(const async::Context& context, LogPersistorConfig config,
                                                       QString appSupportDir);

}  // namespace app
