#include "app_runtime.h"

#include <QDir>
#include <QTemporaryDir>
#include <QNetworkAccessManager>
#include <QStandardPaths>

#include "feature/apis/http_log_adapter.h"
#include "feature/utils/app_link_service.h"
#include "feature/utils/automation_registry.h"
#include "feature/utils/desktop_app_links.h"
#include "feature/utils/desktop_window_method_dispatcher.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "feature/packages/webview/save_file_dialog.h"
#include "feature/packages/webview/web_engine_view_host.h"
#include "feature/packages/webview/web_origin.h"
#include "feature/packages/webview/web_view_download_request_handler.h"
#include "feature/components/view_controller.h"
#include "feature/components/kit/assets/asset_pictures.h"
#include "feature/components/kit/dialogs/dialog_service.h"
#include "runtime/window_apps.h"
#include "core/i18n/translation_provider.h"
#include "core/utils/connectivity.h"
#include "core/logger/http_log_interceptor.h"
#include "http/http_client.h"
#include "trtc_sdk/room_relay.h"
#include <QtGlobal>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "velmora/build_config.h"
#if VELMORA_DEV_HOOKS
#include "core/utils/connectivity_follower.h"
#endif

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
    s.connectivityControl = velmora::build::kConnectivityControl;
    return s;
}

ServiceSettings usableServiceSettings(ServiceSettings settings, Logger& logger) {
    if (std::optional<std::string> origin = parseWebOrigin(settings.webAppOrigin)) {
        settings.webAppOrigin = std::move(*origin);
    } else {
        logger.error("The web app origin setting \"" + settings.webAppOrigin.substr(0, 300) +
                     "\" is invalid: it must be an http or https origin (scheme://host or scheme://host:port); "
                     "the web app cannot be shown.");
        settings.webAppOrigin.clear();
    }
    return settings;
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

// Ends the process at once with status, after the log records that the
// windows still hold are written: this window's and every other one's.
[[noreturn]] void endProcess(const AppRuntime& self, int status) {
    self.logStore().dispose();
    if (auto* registry = embedder::WindowRegistry::instance()) {
        for (std::int64_t id : registry->windowIds()) {
            embedder::WindowEngine* window = registry->find(id);
            if (AppRuntime* other = window ? AppRuntime::of(*window) : nullptr) other->logStore().dispose();
        }
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

// The ends of the process's windows other than own, heard until own itself
// ends (a window torn down after it is no concern of its runtime any more).
async::Subscription otherWindowEnds(std::int64_t own, std::function<void(std::int64_t)> listener) {
    embedder::WindowRegistry* registry = embedder::WindowRegistry::instance();
    if (!registry) return {};
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(registry, &embedder::WindowRegistry::windowDestroyed, registry,
                                   [connection, own, listener = std::move(listener)](std::int64_t id) {
                                       if (id == own) {
                                           QObject::disconnect(*connection);
                                           return;
                                       }
                                       listener(id);
                                   });
    return async::Subscription([connection] { QObject::disconnect(*connection); });
}

}  // namespace

AppRuntime::AppRuntime(embedder::WindowEngine& window, const StartOptions& options)
    : window_(&window),
      services_(options.services),
#if VELMORA_DEV_HOOKS
      mediaCheck_(options.mediaCheck),
      automation_(options.automation ? std::make_shared<AutomationRegistry>() : nullptr),
#endif
      scheduler_(options.makeScheduler ? options.makeScheduler() : async::makeRealScheduler()),
      microtasks_(std::make_unique<async::MicrotaskQueue>()),
      context_(std::make_unique<async::Context>(*scheduler_, *microtasks_)),
      logger_(std::make_unique<Logger>(scheduler_->clock())),
      localeSettings_(std::make_unique<LocaleSettings>()),
      assetFiles_(std::make_unique<AssetFiles>()),
      multiWindow_(std::make_unique<embedder::MultiWindowClient>(window.messenger())),
      frames_(std::make_unique<QuickWindowFrames>(window.view())),
      toaster_(std::make_unique<Toaster>(*context_, *frames_)),
      network_(std::make_shared<QNetworkAccessManager>()),
      appLinkService_(options.appLinks),
      localeSync_(std::make_unique<AppLocaleSync>(*context_, *logger_, *localeSettings_)) {
    // The media SDK's rooms: on the room relay when one is set, else in the
    // process. The SDK is one per process; every window sets the same.
    trtc::setRoomRelayAddress(QUrl(QString::fromStdString(services_.roomRelay)));
    if (auto* virt = dynamic_cast<async::VirtualScheduler*>(scheduler_.get())) virt->attachMicrotasks(microtasks_.get());
    // Everything the window's services start runs inside its context.
    async::Context::Scope scope(*context_);
    // Every QML text of this window follows this window's locale.
    TranslationProvider::install(window.qmlEngine(), *localeSettings_);
    // The window's QML reaches its toaster (toast overlays) and its services
    // (view controllers created by QML) through its engine.
    toaster_->installOn(window.qmlEngine());
    dialogs_ = std::make_unique<DialogService>(*context_, *localeSettings_);
    dialogs_->installOn(window.qmlEngine());
    registerWindowTypes();

    // Logging: store and remote client under the application-support directory.
    appSupportDir_ = options.appSupportDir.isEmpty()
                         ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                         : options.appSupportDir;
    const QString& appSupportDir = appSupportDir_;
    growthbook_ = std::make_unique<Growthbook>(*context_, *logger_, flagSettings(services_), network_);
    deviceProfileLoader_ = std::make_unique<DeviceProfileLoader>(*logger_);
    logging_ = std::make_unique<LoggingServices>(*context_, *logger_, appSupportDir,
                                                 remoteLogSettings(services_, appSupportDir),
                                                 makeGrowthbookSlsFlagSource(*growthbook_), network_);
    services_ = usableServiceSettings(std::move(services_), *logger_);

    serverClock_ = makeServerClock(scheduler_->clock(), logger_.get(), context_->alive());
    httpLog_ = adaptHttpLog(createHttpLogInterceptor(*logger_), context_->alive());

    ProcessExit processExit;
    processExit.exit = options.exitProcess ? options.exitProcess : [this](int status) { endProcess(*this, status); };
    processExit.terminate = [] { ::kill(::getpid(), SIGTERM); };
    exitManager_ = std::make_unique<DesktopAppExitManager>(*context_, *logger_, window.control(), window.messenger(),
                                                           std::move(processExit));
    appLifecycle_ = std::make_unique<QtAppLifecycle>();
    presenceWatcher_ = std::make_unique<AppPresenceWatcher>(*appLifecycle_);
    lifecycleLogger_ = std::make_unique<AppLifecycleLogger>(*presenceWatcher_, *logger_);
#if VELMORA_DEV_HOOKS
    // A tester on the local back end can set this window's connection kinds.
    if (!services_.connectivityControl.empty()) {
        ConnectivityFollower::Services follow;
        follow.context = context_.get();
        follow.logger = logger_.get();
        follow.network = network_;
        follow.connectivity = connectivity();
        connectivityFollower_ = std::make_unique<ConnectivityFollower>(
            std::move(follow), QUrl(QString::fromStdString(services_.connectivityControl)));
    }
#endif

    ViewServices::install(window.qmlEngine(), viewServices());
#if VELMORA_DEV_HOOKS
    if (options.forcedLayout) ResponsiveResolver::setForced(window.qmlEngine(), *options.forcedLayout);
#endif
    setAssetLogger(window.qmlEngine(), *logger_, context_->alive());
}

ViewServices AppRuntime::viewServices() const {
    return ViewServices(*context_, frames_.get(), toaster_.get(), &stateObserver());
}

QCoro::Task<void> AppRuntime::startRemoteLog() { return logging_->start(); }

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

QCoro::Task<void> AppRuntime::openPersistedStore() {
    if (!store_) {
        store_ = std::make_unique<state::PersistedStore>();
        store_->onWriteError([logger = logger_.get()](std::exception_ptr error) {
            logger->warning("Persisted state could not be written.", error);
        });
    }
    // A test run stores nothing: its state lives in a directory that goes
    // with the window.
    QString directory = QDir(appSupportDir_).filePath(QStringLiteral("state"));
    if (qEnvironmentVariableIsSet("VANTLE_TEST")) {
        if (!scratchStateDir_) scratchStateDir_ = std::make_unique<QTemporaryDir>();
        directory = scratchStateDir_->filePath(QStringLiteral("state"));
    }
    co_await store_->open(directory);
}

std::shared_ptr<SystemConnectivity> AppRuntime::connectivity() {
    if (!connectivity_) connectivity_ = std::make_shared<SystemConnectivity>();
    return connectivity_;
}

DesktopAppLinks& AppRuntime::desktopAppLinks() {
    if (!desktopAppLinks_) {
        if (!appLinkService_) appLinkService_ = std::make_shared<AppLinkChannel>();
        desktopAppLinks_ = std::make_unique<DesktopAppLinks>(*appLinkService_, *logger_, *scheduler_);
    }
    return *desktopAppLinks_;
}

std::shared_ptr<WebViewDownloadRequestHandler> AppRuntime::webViewDownloads() {
    if (!webViewDownloads_) {
        WebViewDownloadRequestHandler::Services services;
        services.context = context_.get();
        services.logger = logger_.get();
        services.network = network_;
        services.dialog = std::make_shared<QuickSaveFileDialog>(window_->qmlEngine(), &window_->view());
        webViewDownloads_ = std::make_shared<WebViewDownloadRequestHandler>(std::move(services));
    }
    return webViewDownloads_;
}

DesktopWindowMethodDispatcher& AppRuntime::methodDispatcher() {
    if (!methodDispatcher_)
        methodDispatcher_ = std::make_unique<DesktopWindowMethodDispatcher>(*context_, *multiWindow_);
    return *methodDispatcher_;
}

TrainingWindowManager& AppRuntime::trainingWindowManager() {
    if (!trainingWindowManager_) {
        TrainingWindowManager::Services services;
        services.context = context_.get();
        services.logger = logger_.get();
        services.multiWindow = multiWindow_.get();
        services.window = &window_->control();
        services.dispatcher = &methodDispatcher();
        services.exitManager = exitManager_.get();
        services.localeSettings = localeSettings_.get();
        services.localeSync = localeSync_.get();
        services.windowEnds = [own = window_->id()](std::function<void(std::int64_t)> listener) {
            return otherWindowEnds(own, std::move(listener));
        };
        trainingWindowManager_ = std::make_unique<TrainingWindowManager>(services);
    }
    return *trainingWindowManager_;
}

AppRouter& AppRuntime::router() {
    if (!router_) {
        router_ = std::make_unique<AppRouter>(*context_, *logger_, sls(), *localeSettings_);
        dialogs_->bindRouter(router_->router());
    }
    return *router_;
}

TavrinAppController& AppRuntime::setTavrinApp(std::unique_ptr<TavrinAppController> app) {
    tavrinApp_ = std::move(app);
    return *tavrinApp_;
}

AppRuntime::~AppRuntime() {
    // Open dialogs answer none while the window still runs: whoever awaits
    // one starts nothing that a confirmation would have started.
    dialogs_->closeAll();
    // A child window's application ends while the window still runs.
    childWindowApp_.reset();
    // First of all: from here on no task of the window resumes and no timer
    // of it fires, while everything they used still exists.
    context_->close();
    // The window's requests end with it, and so does its manager's connection
    // thread: nothing of the window's network outlives it in another thread
    // (the manager itself may go later, with the last call that held it).
    http::endNetworkWork(*network_);
    // The window's web views go while their engine is whole.
    WebEngineViewHost::destroyWebViewsOf(window_->qmlEngine());
}

}  // namespace app
