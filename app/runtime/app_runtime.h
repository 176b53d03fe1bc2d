#pragma once
// Everything one window's code shares: its scheduler and clock, microtask
// queue, uncaught-error path, logger, locale settings, asset files, frames,
// toaster and the multi-window client. One per window, owned by the window's
// engine.
#include <memory>
#include <optional>
#include <string>

#include "async/async.h"
#include "embedder/window.h"
#include "core/components/toast/toaster.h"
#include "core/growthbook/growthbook.h"
#include "core/i18n/locale_settings.h"
#include "core/libraries/window_frames/window_frames.h"
#include "core/logger/logger.h"
#include "core/logger/logging_services.h"
#include "core/utils/app_lifecycle_logger.h"
#include "core/utils/app_presence_watcher.h"
#include "core/utils/qt_app_lifecycle.h"
#include "feature/apis/base_api.h"
#include "feature/enums/window_kind.h"
#include "feature/utils/asset_files.h"
#include "core/utils/device_profile.h"
#include "feature/packages/webview/app_locale_sync.h"
#include "state/persisted_store.h"
#include "feature/utils/desktop_app_exit_manager.h"
#include "velmora/build_config.h"
#if VELMORA_DEV_HOOKS
#include "feature/components/kit/responsive/responsive.h"
#include "feature/packages/trtc/media_check/media_check_request.h"
#endif

class QTemporaryDir;

namespace app {

class DesktopWindowMethodDispatcher;
class DialogService;
class TrainingWindowManager;

class AppLinkService;
class AutomationRegistry;
class ViewServices;
class SystemConnectivity;
class ConnectivityFollower;
class DesktopAppLinks;
class AppRouter;
class TavrinAppController;
class WebViewDownloadRequestHandler;

// Where the window's services are. The build's settings by default; a test
// points a whole window at its own loopback servers.
struct ServiceSettings {
    std::string apiBaseUrl;
    std::string webAppOrigin;
    std::string imEndpoint;
    std::string slsEndpoint;
    std::string slsProject;
    std::string slsLogstore;
    std::string flagsApiHost;    // empty (or no key): no flag client
    std::string flagsClientKey;
    // The media room relay (empty: rooms simulated in the process).
    std::string roomRelay;
    // The local back end's connectivity control route: when set, every window
    // takes its connection kinds from there while it says so (empty: off).
    std::string connectivityControl;

    static ServiceSettings fromBuild();
};

// The settings as a window uses them: the web app's origin in the one form
// every web view compares and every web-app address starts with (webOrigin's).
// A web app origin that is not an http(s) origin is logged as an error and
// left empty: the window then shows no web app.
ServiceSettings usableServiceSettings(ServiceSettings settings, Logger& logger);

struct StartOptions {
    // Null: the production scheduler on Qt timers. Tests pass virtual time.
    std::function<std::unique_ptr<async::Scheduler>()> makeScheduler;
    // Application-support directory override (tests); empty: the standard one.
    QString appSupportDir;
    ServiceSettings services = ServiceSettings::fromBuild();
    // The platform's app-link delivery, for the main window; null: none.
    std::shared_ptr<AppLinkService> appLinks;
    // How the exit manager's forced quit ends the process; null: it really
    // ends (tests that reach a forced quit pass their own).
    std::function<void(int status)> exitProcess;
#if VELMORA_DEV_HOOKS
    // For the main window only; none: the application.
    std::optional<MediaCheckRequest> mediaCheck;
    // A reader of the window from outside is there: the window keeps an
    // automation registry for it.
    bool automation = false;
    // The layout class every view of the window uses; none: the window's own.
    std::optional<ResponsiveSize> forcedLayout;
#endif
};

class AppRuntime {
public:
    AppRuntime(embedder::WindowEngine& window, const StartOptions& options);
    ~AppRuntime();

    embedder::WindowEngine& window() const { return *window_; }
    async::Context& async() const { return *context_; }
    async::Scheduler& scheduler() const { return *scheduler_; }
    const async::Clock& clock() const { return scheduler_->clock(); }
    Logger& logger() const { return *logger_; }
    LocaleSettings& localeSettings() const { return *localeSettings_; }
    AssetFiles& assetFiles() const { return *assetFiles_; }
    const embedder::MultiWindowClient& multiWindow() const { return *multiWindow_; }
    // The window's one inter-window handler, shared by name; made on first use.
    DesktopWindowMethodDispatcher& methodDispatcher();
    // The window's frames (the next-frame wait) and its toaster, which the
    // toast overlays of the window's QML draw.
    WindowFrames& frames() const { return *frames_; }
    Toaster& toaster() const { return *toaster_; }
    // The window's dialogs: modal pages of the window's router once it has
    // one (the main window), else drawn by the DialogHost of the window's
    // frame (child windows). Its QML finds it through the engine.
    DialogService& dialogs() const { return *dialogs_; }
    // What the window's views use of it: its context, frames, toaster and
    // state observer.
    ViewServices viewServices() const;

    // Logging: the local log store, the remote log client and the observer
    // that state holders report their errors to.
    NativeLogPersistor& logStore() const { return logging_->store(); }
    Sls& sls() const { return logging_->sls(); }
    state::StateObserver& stateObserver() const { return logging_->stateObserver(); }
    // Initialises the remote log client and logs its ids (the start-up
    // awaits it before it decides the window's kind).
    QCoro::Task<void> startRemoteLog();

    // Feature flags (client, refresh broadcast, attributes) and the shared
    // device profile of this window.
    Growthbook& growthbook() const { return *growthbook_; }
    DeviceProfileLoader& deviceProfileLoader() const { return *deviceProfileLoader_; }

    // Completed by the start-up once it has decided the window's kind.
    async::Completer<WindowKind>& startupKind() { return startupKind_; }

    // What this window's API clients stand on: one network manager, the
    // server clock and the HTTP log.
    ApiServices apiServices() const;
    ServerClock& serverClock() const { return *serverClock_; }

    const ServiceSettings& services() const { return services_; }
#if VELMORA_DEV_HOOKS
    const std::optional<MediaCheckRequest>& mediaCheck() const { return mediaCheck_; }
#endif
    const QString& appSupportDir() const { return appSupportDir_; }

    // The window's locale handler for the web apps it hosts.
    AppLocaleSync& localeSync() const { return *localeSync_; }

    // The main window's training window manager, created on first use and
    // kept for the window's life.
    TrainingWindowManager& trainingWindowManager();

    // What the window's web views hand their downloads to (their host's
    // `downloads` service), created on first use with a save dialog over the
    // window.
    std::shared_ptr<WebViewDownloadRequestHandler> webViewDownloads();

    // The window's connectivity service, created on first use; its users
    // share it (a test injects reports through it).
    std::shared_ptr<SystemConnectivity> connectivity();

    // The persisted-state store: opened by the main window's start-up (in
    // "state" under the application-support directory), null until then and
    // in every child window. A failed write on disk is logged as a warning.
    state::PersistedStore* persistedStore() const { return store_ && store_->isOpen() ? store_.get() : nullptr; }
    QCoro::Task<void> openPersistedStore();

    // The window's app links, created on first use over the delivery the
    // window was started with (one that delivers nothing when none).
    DesktopAppLinks& desktopAppLinks();

    // The window's router, created on first use: by the root view, or
    // earlier by an app link.
    AppRouter& router();
    // The main window's root view with its application-wide holders; null
    // until runTavrinApp has run it. The runtime keeps what it is given.
    TavrinAppController* tavrinApp() const { return tavrinApp_.get(); }
    TavrinAppController& setTavrinApp(std::unique_ptr<TavrinAppController> app);
    // A child window's application (its root view and screen): kept for the
    // window's life and ended first, before the window's context closes, so
    // that its end steps can still reach the other windows.
    QObject* childWindowApp() const { return childWindowApp_.get(); }
    void setChildWindowApp(std::shared_ptr<QObject> app) { childWindowApp_ = std::move(app); }

    // The window's exit manager (only the main window installs it), the
    // application lifecycle as this window sees it, the presence watcher
    // and the lifecycle logger.
    DesktopAppExitManager& exitManager() const { return *exitManager_; }
    AppLifecycle& appLifecycle() const { return *appLifecycle_; }
    AppPresenceWatcher& presenceWatcher() const { return *presenceWatcher_; }
    AppLifecycleLogger& lifecycleLogger() const { return *lifecycleLogger_; }

    // What the window's classroom screen shows, for a reader of the window
    // from outside; null unless the window was started with one (only in
    // builds with the development hooks).
    const std::shared_ptr<AutomationRegistry>& automation() const { return automation_; }
    // The router and the training window manager if they were made, without
    // making them (readers that must not change the window).
    AppRouter* existingRouter() const { return router_.get(); }
    TrainingWindowManager* existingTrainingWindowManager() const { return trainingWindowManager_.get(); }

    // The runtime of a window's engine.
    static AppRuntime* of(embedder::WindowEngine& window) { return window.runtime<AppRuntime>(); }

private:
    embedder::WindowEngine* window_;
    ServiceSettings services_;
#if VELMORA_DEV_HOOKS
    std::optional<MediaCheckRequest> mediaCheck_;
#endif
    std::shared_ptr<AutomationRegistry> automation_;
    std::unique_ptr<async::Scheduler> scheduler_;
    std::unique_ptr<async::MicrotaskQueue> microtasks_;
    std::unique_ptr<async::Context> context_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<LocaleSettings> localeSettings_;
    std::unique_ptr<AssetFiles> assetFiles_;
    std::unique_ptr<embedder::MultiWindowClient> multiWindow_;
    std::unique_ptr<DesktopWindowMethodDispatcher> methodDispatcher_;  // goes before the client
    std::unique_ptr<WindowFrames> frames_;
    std::unique_ptr<Toaster> toaster_;
    async::Completer<WindowKind> startupKind_;
    // Before the logging services: the remote log client reads its switch
    // from the flags while it lives.
    std::unique_ptr<Growthbook> growthbook_;
    std::unique_ptr<DeviceProfileLoader> deviceProfileLoader_;
    // The window's one network manager, shared by every client.
    std::shared_ptr<QNetworkAccessManager> network_;
    // Destroyed before the flags, the scheduler and the logger: it writes the
    // pending log records while they still exist.
    std::unique_ptr<LoggingServices> logging_;
    std::shared_ptr<ServerClock> serverClock_;
    std::shared_ptr<http::Interceptor> httpLog_;
    std::unique_ptr<DesktopAppExitManager> exitManager_;
    std::unique_ptr<QtAppLifecycle> appLifecycle_;
    std::unique_ptr<AppPresenceWatcher> presenceWatcher_;
    std::unique_ptr<AppLifecycleLogger> lifecycleLogger_;
    std::shared_ptr<AppLinkService> appLinkService_;
    // Before everything it uses goes.
    std::unique_ptr<DesktopAppLinks> desktopAppLinks_;
    QString appSupportDir_;
    std::unique_ptr<AppLocaleSync> localeSync_;
    std::shared_ptr<SystemConnectivity> connectivity_;
#if VELMORA_DEV_HOOKS
    std::unique_ptr<ConnectivityFollower> connectivityFollower_;  // with a connectivity control only
#endif
    // Closed after the root view's holders have gone, while the logger its
    // write-error handler uses lives.
    std::unique_ptr<QTemporaryDir> scratchStateDir_;  // the store's directory in a test run
    std::unique_ptr<state::PersistedStore> store_;
    std::shared_ptr<WebViewDownloadRequestHandler> webViewDownloads_;
    // After every service it uses; before the views that listen to it.
    std::unique_ptr<TrainingWindowManager> trainingWindowManager_;
    // Outlives the router: the router's pages hold the main window's open
    // dialogs, which tell the service when they go.
    std::unique_ptr<DialogService> dialogs_;
    // Last, so that they go first, while every service they use is there:
    // the root view (its holders) before the router it attached to.
    std::unique_ptr<AppRouter> router_;
    std::unique_ptr<TavrinAppController> tavrinApp_;
    std::shared_ptr<QObject> childWindowApp_;
};

}  // namespace app
