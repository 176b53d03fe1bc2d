#pragma once
// Everything one window's code shares: its scheduler and clock, microtask
// queue, uncaught-error path, logger, locale settings, asset files, frames,
// toaster and the multi-window client. One per window, owned by the window's
// engine.
#include <memory>
#include <string>

#include "async/async.h"
#include "embedder/window.h"
#include "core/components/toast/toaster.h"
#include "core/growthbook/growthbook.h"
#include "core/i18n/locale_settings.h"
#include "core/libraries/window_frames/window_frames.h"
#include "core/logger/logger.h"
#include "core/logger/logging_services.h"
#include "feature/apis/base_api.h"
#include "feature/utils/asset_files.h"
#include "core/utils/device_profile.h"

namespace app {

enum class WindowKind { main, training, settings };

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
    std::string roomRelay;

    static ServiceSettings fromBuild();
};

struct StartOptions {
    // Null: the production scheduler on Qt timers. Tests pass virtual time.
    std::function<std::unique_ptr<async::Scheduler>()> makeScheduler;
    // Application-support directory override (tests); empty: the standard one.
    QString appSupportDir;
    ServiceSettings services = ServiceSettings::fromBuild();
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
    // The window's frames (the next-frame wait) and its toaster, which the
    // toast overlays of the window's QML draw.
    WindowFrames& frames() const { return *frames_; }
    Toaster& toaster() const { return *toaster_; }

    // Logging: the local log store, the remote log client and the observer
    // that state holders report their errors to.
    NativeLogPersistor& logStore() const { return logging_->store(); }
    Sls& sls() const { return logging_->sls(); }
    state::StateObserver& stateObserver() const { return logging_->stateObserver(); }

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

    // The runtime of a window's engine.
    static AppRuntime* of(embedder::WindowEngine& window) { return window.runtime<AppRuntime>(); }

private:
    embedder::WindowEngine* window_;
    ServiceSettings services_;
    std::unique_ptr<async::Scheduler> scheduler_;
    std::unique_ptr<async::MicrotaskQueue> microtasks_;
    std::unique_ptr<async::Context> context_;
    std::unique_ptr<Logger> logger_;
    std::unique_ptr<LocaleSettings> localeSettings_;
    std::unique_ptr<AssetFiles> assetFiles_;
    std::unique_ptr<embedder::MultiWindowClient> multiWindow_;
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
};

}  // namespace app
