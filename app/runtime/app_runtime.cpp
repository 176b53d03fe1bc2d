#include "app_runtime.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>

#include "feature/apis/http_log_adapter.h"
#include "core/i18n/translation_provider.h"
#include "core/logger/http_log_interceptor.h"
#include <QtGlobal>

namespace app {

AppRuntime::AppRuntime(embedder::WindowEngine& window, const StartOptions& options)
    : window_(&window),
      scheduler_(options.makeScheduler ? options.makeScheduler() : async::makeRealScheduler()),
      microtasks_(std::make_unique<async::MicrotaskQueue>()),
      context_(std::make_unique<async::Context>(*scheduler_, *microtasks_)),
      logger_(std::make_unique<Logger>(scheduler_->clock())),
      localeSettings_(std::make_unique<LocaleSettings>()),
      assetFiles_(std::make_unique<AssetFiles>()),
      multiWindow_(std::make_unique<embedder::MultiWindowClient>(window.messenger())) {
    if (auto* virt = dynamic_cast<async::VirtualScheduler*>(scheduler_.get())) virt->attachMicrotasks(microtasks_.get());
    // Every QML text of this window follows this window's locale.
    TranslationProvider::install(window.qmlEngine(), *localeSettings_);

    // Logging: store and remote client under the application-support directory.
    const QString appSupportDir = options.appSupportDir.isEmpty()
                                      ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                      : options.appSupportDir;
    growthbook_ = std::make_unique<Growthbook>(*context_, *logger_);
    deviceProfileLoader_ = std::make_unique<DeviceProfileLoader>(*logger_);
    logging_ = std::make_unique<LoggingServices>(*context_, *logger_, appSupportDir,
                                                 makeGrowthbookSlsFlagSource(*growthbook_));
    async::spawn(*context_, logging_->start());

    network_ = std::make_shared<QNetworkAccessManager>();
    serverClock_ = makeServerClock(scheduler_->clock(), logger_.get(), context_->alive());
    httpLog_ = adaptHttpLog(createHttpLogInterceptor(*logger_), context_->alive());
}

ApiServices AppRuntime::apiServices() const {
    ApiServices s;
    s.scheduler = scheduler_.get();
    s.alive = context_->alive();
    s.network = network_;
    s.serverClock = serverClock_;
    s.httpLog = httpLog_;
    s.logger = logger_.get();
    return s;
}

AppRuntime::~AppRuntime() = default;

}  // namespace app
