#include "app_runtime.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>

#include "feature/apis/http_log_adapter.h"
#include "feature/components/view_controller.h"
#include "core/i18n/translation_provider.h"
#include "core/logger/http_log_interceptor.h"
#include <QtGlobal>

#include "velmora/build_config.h"

namespace app {

ServiceSettings ServiceSettings::fromBuild() {
    ServiceSettings s;
    s.apiBaseUrl = velmora::build::kApiBaseUrl;
    s.webAppOrigin = velmora::build::kWebAppOrigin;
    s.imEndpoint = velmora::build::kImEndpoint;
    s.slsEndpoint = velmora::build::kSlsEndpoint;
    s.slsProject = velmora::build::kSlsProject;
    s.slsLogstore = velmora::build::kSlsLogstore;
    s.flagsApiHost = velmora::build::kFlagsApiHost;
    s.flagsClientKey = velmora::build::kFlagsClientKey;
    s.roomRelay = velmora::build::kRoomRelay;
    return s;
}

namespace {

GrowthbookSettings flagSettings(const ServiceSettings& services) {
    GrowthbookSettings s = GrowthbookSettings::fromBuild();
    s.apiHost = services.flagsApiHost;
    s.clientKey = services.flagsClientKey;
    return s;
}

SlsConfig remoteLogSettings(const ServiceSettings& services, const QString& appSupportDir) {
    SlsConfig c = SlsConfig::fromBuild(appSupportDir);
    c.endpoint = services.slsEndpoint;
    c.project = services.slsProject;
    c.logstore = services.slsLogstore;
    return c;
}

}  // namespace

AppRuntime::AppRuntime(embedder::WindowEngine& window, const StartOptions& options)
    : window_(&window),
      services_(options.services),
      scheduler_(options.makeScheduler ? options.makeScheduler() : async::makeRealScheduler()),
      microtasks_(std::make_unique<async::MicrotaskQueue>()),
      context_(std::make_unique<async::Context>(*scheduler_, *microtasks_)),
      logger_(std::make_unique<Logger>(scheduler_->clock())),
      localeSettings_(std::make_unique<LocaleSettings>()),
      assetFiles_(std::make_unique<AssetFiles>()),
      multiWindow_(std::make_unique<embedder::MultiWindowClient>(window.messenger())),
      frames_(std::make_unique<QuickWindowFrames>(window.view())),
      toaster_(std::make_unique<Toaster>(*context_, *frames_)),
      network_(std::make_shared<QNetworkAccessManager>()) {
    if (auto* virt = dynamic_cast<async::VirtualScheduler*>(scheduler_.get())) virt->attachMicrotasks(microtasks_.get());
    // Everything the window's services start runs inside its context.
    async::Context::Scope scope(*context_);
    // Every QML text of this window follows this window's locale.
    TranslationProvider::install(window.qmlEngine(), *localeSettings_);
    // The window's QML reaches its toaster (toast overlays) and its services
    // (view controllers created by QML) through its engine.
    toaster_->installOn(window.qmlEngine());

    // Logging: store and remote client under the application-support directory.
    const QString appSupportDir = options.appSupportDir.isEmpty()
                                      ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                      : options.appSupportDir;
    growthbook_ = std::make_unique<Growthbook>(*context_, *logger_, flagSettings(services_), network_);
    deviceProfileLoader_ = std::make_unique<DeviceProfileLoader>(*logger_);
    logging_ = std::make_unique<LoggingServices>(*context_, *logger_, appSupportDir,
                                                 remoteLogSettings(services_, appSupportDir),
                                                 makeGrowthbookSlsFlagSource(*growthbook_), network_);
    async::spawn(*context_, logging_->start());

    serverClock_ = makeServerClock(scheduler_->clock(), logger_.get(), context_->alive());
    httpLog_ = adaptHttpLog(createHttpLogInterceptor(*logger_), context_->alive());
    ViewServices::install(window.qmlEngine(), ViewServices::of(*this));
}

ApiServices AppRuntime::apiServices() const {
    ApiServices s;
    s.scheduler = scheduler_.get();
    s.alive = context_->alive();
    s.network = network_;
    s.serverClock = serverClock_;
    s.httpLog = httpLog_;
    s.logger = logger_.get();
    s.baseUrl = services_.apiBaseUrl;
    return s;
}

AppRuntime::~AppRuntime() {
    // First of all: from here on no task of the window resumes and no timer
    // of it fires, while everything they used still exists.
    context_->close();
}

}  // namespace app
