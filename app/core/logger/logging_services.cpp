/*
 * Connects one window's logger to its two sinks, the local store and the remote client. Lines
 * reach the store and records reach Sls::track() through callbacks that the constructor hangs on
 * the logger's line observer. The callbacks hold weak pointers, so they do not keep a sink alive,
 * and they do nothing once it is gone. The logger is held by plain pointer and must outlive this
 * object, whose destructor still uses it.
 */
#include "logging_services.h"

#include "core/logger/state_change_log_observer.h"

namespace app {

LogPersistorConfig::PersistErrorCallback makeLogPersistErrorReporter(std::function<void(SlsLog)> track) {
    return [track = std::move(track)](std::exception_ptr error, const std::string& stackTrace) {
        SlsLog log;
        log.event = "log_persist_error";
        log.title = "Log persist failed";
        // Made here rather than by the logger: cut and masked the same way.
        std::string message = Logger::describe(error);
        prepareLogText(message);
        std::string stack = stackTrace;
        prepareLogText(stack);
        log.message = std::move(message);
        log.stack = std::move(stack);
        track(std::move(log));
    };
}

namespace {

// The directory already in config is overwritten in both cases. An empty one makes
// loadOrCreateSlsInstallId() return none before it touches the disk.
SlsConfig withInstallIdDir(SlsConfig config, QString appSupportDir) {
    // A test run keeps out of the user's data: no install id file either.
    config.appSupportDir = isTestEnvironment() ? QString() : std::move(appSupportDir);
    return config;
}

}  // namespace

LoggingServices::LoggingServices(const async::Context& context, Logger& logger, QString appSupportDir,
                                 SlsConfig remoteConfig, std::shared_ptr<SlsFlagSource> flags,
                                 std::shared_ptr<QNetworkAccessManager> network)
    : logger_(&logger),
      sls_(std::make_shared<Sls>(context, withInstallIdDir(std::move(remoteConfig), appSupportDir), std::move(flags),
                                 std::move(network))),
      stateObserver_(createStateChangeLogObserver(logger)) {
    std::weak_ptr<Sls> remote = sls_;
    auto track = [remote](SlsLog log) {
        if (auto sls = remote.lock()) sls->track(std::move(log));
    };
    LogPersistorConfig config;
    // Persist errors pass through the same throttle as other events, so a burst of failures yields
    // one record per throttle interval.
    config.onPersistError = makeLogPersistErrorReporter(track);
    store_ = createLogPersistor(context, std::move(config), std::move(appSupportDir));
    std::weak_ptr<NativeLogPersistor> store = store_;
    logger.lineObserver().setStore([store](std::string line, std::int64_t timeMicros) {
        if (auto s = store.lock()) s->post(std::move(line), timeMicros);
    });
    logger.lineObserver().setRemote(track);
}

LoggingServices::~LoggingServices() {
    // Both sinks are detached before either is disposed. The store goes before the remote client
    // because its error callback tracks into that client.
    logger_->lineObserver().setStore(nullptr);
    logger_->lineObserver().setRemote(nullptr);
    store_->dispose();
    sls_->dispose();
}

QCoro::Task<void> LoggingServices::start() {
    auto sls = sls_;
    co_await sls->initialize();
    logger_->info(slsIdsLine(*sls));
}

std::string slsIdsLine(const Sls& sls) {
    // An id is missing while the client is unprepared, for instance when its flag is off; it then
    // prints as "-".
    return "SLS sessionId: " + sls.sessionId().value_or("-") + ", installId: " + sls.installId().value_or("-");
}

}  // namespace app
