#pragma once
// The logging services of one window besides its logger: the local log
// store, the remote log client and the state-holder observer, wired to the
// logger. Destroying them writes the records still pending (bounded by the
// store's exit budget) so the last second of logs survives the window.
#include <QString>

#include <memory>

#include "async/async.h"
#include "core/libraries/local_log_store/native_log_persistor.h"
#include "core/logger/logger.h"
#include "core/sls/sls.h"
#include "state/state_observer.h"

namespace app {

// The store's persist-error callback: one "log_persist_error" record ("Log
// persist failed", the error's text) for the remote log service.
LogPersistorConfig::PersistErrorCallback makeLogPersistErrorReporter(std::function<void(SlsLog)> track);

class LoggingServices {
public:
    // appSupportDir: the application-support directory ("logs" and
    // "sls_install_id" live there; with "VANTLE_TEST" set nothing is stored).
    // remote: the remote log service's settings (its appSupportDir is
    // replaced by this one). flags: the "tavrin-sls" switch; null keeps its
    // default. network: the window's shared manager.
    LoggingServices(const async::Context& context, Logger& logger, QString appSupportDir, SlsConfig remote,
                    std::shared_ptr<SlsFlagSource> flags = nullptr,
                    std::shared_ptr<QNetworkAccessManager> network = nullptr);
    ~LoggingServices();
    LoggingServices(const LoggingServices&) = delete;
    LoggingServices& operator=(const LoggingServices&) = delete;

    NativeLogPersistor& store() const { return *store_; }
    Sls& sls() const { return *sls_; }
    state::StateObserver& stateObserver() const { return *stateObserver_; }

    // Initialises the remote log client and logs its ids.
    QCoro::Task<void> start();

private:
    Logger* logger_;
    std::shared_ptr<NativeLogPersistor> store_;
    std::shared_ptr<Sls> sls_;
    std::unique_ptr<state::StateObserver> stateObserver_;
};

// "SLS sessionId: <id>, installId: <id or ->", logged once the client is ready.
std::string slsIdsLine(const Sls& sls);

}  // namespace app
