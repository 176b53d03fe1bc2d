/*
 * Builds the bundles of services that the classroom's state holders and window take, out of one
 * window's AppRuntime. The builders keep no state of their own: they hand out raw pointers, shared
 * pointers and closures over what the runtime owns, so the runtime must outlive whoever holds a
 * bundle. Flags, presence and server time go in as closures and are read when asked, not when the
 * bundle is built. Building can change the window, since some builders reach accessors that create
 * a service on first use. classroomHolderServices joins the holders' bundles;
 * classroomWindowServices takes in the resize and size tracker ones.
 */
#include "runtime/classroom_services.h"

#include <utility>

#include "core/components/toast/toast.h"
#include "core/growthbook/growthbook_flags.h"
#include "feature/apis/base_api.h"
#include "feature/packages/settings_window/settings_window_manager.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/pages/app_router.h"
#include "feature/parts/classroom/classroom_window_geometry.h"
#include "feature/parts/classroom/setup/training_window_port.h"
#include "feature/plugins/tavrin_permission.h"
#include "feature/plugins/wake_lock.h"
#include "runtime/app_runtime.h"
#include "runtime/window_services.h"

namespace app {

ClassroomCubitServices classroomCubitServices(AppRuntime& runtime) {
    ClassroomCubitServices s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.sls = &runtime.sls();
    s.deviceProfiles = &runtime.deviceProfileLoader();
    Growthbook* growthbook = &runtime.growthbook();
    // Taken by value and moved on, so a caller that still needs its attributes passes a copy.
    s.addFlagAttributes = [growthbook](nlohmann::ordered_json attributes) {
        return growthbook->addGrowthbookAttributes(std::move(attributes));
    };
    s.removeFlagAttributes = [growthbook] { return growthbook->removeGrowthbookAttributes(); };
    s.observer = &runtime.stateObserver();
    return s;
}

ClassroomImCubitServices classroomImCubitServices(AppRuntime& runtime) {
    ClassroomImCubitServices s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.sls = &runtime.sls();
    s.api = runtime.apiServices();
    s.imOrigin = runtime.services().imEndpoint;
    s.connectivity = runtime.connectivity();
    s.observer = &runtime.stateObserver();
    return s;
}

ClassroomOngoingCubitServices classroomOngoingCubitServices(AppRuntime& runtime) {
    ClassroomOngoingCubitServices s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.observer = &runtime.stateObserver();
    return s;
}

// The runtime has no lifecycle report of its own to offer, so the caller passes one. It is stored
// unchecked and may be an empty function.
ClassroomPresenceCubitServices classroomPresenceCubitServices(AppRuntime& runtime,
                                                              std::function<void(bool)> reportAppLifecycle) {
    ClassroomPresenceCubitServices s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.observer = &runtime.stateObserver();
    AppPresenceWatcher* watcher = &runtime.presenceWatcher();
    s.currentPresence = [watcher] { return watcher->current().presence; };
    // Narrows a snapshot to its presence without comparing it with the last one: fn runs for each
    // snapshot the watcher delivers, even when the presence is the same. The listener lasts as
    // long as what listen returns, which goes to the caller.
    s.listenPresence = [watcher](std::function<void(AppPresence)> fn) {
        return watcher->listen([fn = std::move(fn)](const AppPresenceSnapshot& snapshot) { fn(snapshot.presence); });
    };
    Growthbook* growthbook = &runtime.growthbook();
    // Both readers ask Growthbook for its SDK at the time of the read, so they do not depend on
    // what it held when the bundle was built.
    s.readNoticeEnabled = [growthbook] { return readPresenceNoticeEnabledFlag(growthbook->growthbookSdk()); };
    s.readSyncInterval = [growthbook] { return readPresenceSyncIntervalFlag(growthbook->growthbookSdk()); };
    s.reportAppLifecycle = std::move(reportAppLifecycle);
    return s;
}

ClassroomTrtcCubitServices classroomTrtcCubitServices(AppRuntime& runtime) {
    ClassroomTrtcCubitServices s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    Toaster* toaster = &runtime.toaster();
    s.warningToast = [toaster](const std::string& message) {
        Toast::warning(*toaster, QString::fromStdString(message));
    };
    // Creates the training window manager if this is its first use, and the window's method
    // dispatcher with it. Code that must leave the window unchanged asks
    // existingTrainingWindowManager() instead.
    s.trainingToast = std::make_shared<ClassroomTrainingToastPort>(&runtime.trainingWindowManager());
    s.connectivity = runtime.connectivity();
    s.assets = &runtime.assetFiles();
    s.texts = std::make_shared<LocaleTextLookup>(runtime.localeSettings());
    s.externalAudio.growthbook = &runtime.growthbook();
    // Just the factory is kept and the rest of the temporary bundle goes at the end of this
    // statement. The factory still works afterwards because it captured copies, not references
    // into that bundle.
    s.externalAudio.makeAudioCache = trtcAudioServices(runtime).makeCache;
    return s;
}

// Has a lasting effect when the window has no router yet: router() makes one and binds the
// window's dialogs to it, so from then on they open as pages of that router. The training window
// manager is the same one the TRTC bundle uses.
ClassroomLeaveServices classroomLeaveServices(AppRuntime& runtime) {
    ClassroomLeaveServices s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.router = &runtime.router().router();
    s.closeTrainingWindow = trainingWindowCloser(&runtime.trainingWindowManager());
    return s;
}

ClassroomTrainingAppResizeServices classroomTrainingAppResizeServices(AppRuntime& runtime) {
    // Filled by position, context first and frames second: a change in the struct's field order
    // has to be matched here.
    return {&runtime.async(), &runtime.frames()};
}

ClassroomDesktopTrainingWindowSizeTrackerServices classroomDesktopTrainingWindowSizeTrackerServices(
    AppRuntime& runtime) {
    ClassroomDesktopTrainingWindowSizeTrackerServices s;
    s.context = &runtime.async();
    Sls* sls = &runtime.sls();
    s.track = [sls](SlsLog log) { sls->track(std::move(log)); };
    ServerClock* clock = &runtime.serverClock();
    s.nowMs = [clock] { return clock->nowMs(); };
    // The throttle interval is read once, here. If it changed later, a tracker built from this
    // bundle would keep the old spacing.
    s.spacing = sls->throttleInterval() + ClassroomDesktopTrainingWindowSizeTrackerServices::kSpacingMargin;
    return s;
}

ClassroomRoomEventReporterServices classroomRoomEventReporterServices(AppRuntime& runtime) {
    ClassroomRoomEventReporterServices s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.api = runtime.apiServices();
    return s;
}

ClassroomWindowServices classroomWindowServices(AppRuntime& runtime) {
    ClassroomWindowServices s;
    s.view = runtime.viewServices();
    s.logger = &runtime.logger();
    s.locale = &runtime.localeSettings();
    // Null in a child window, and in the main window until openPersistedStore() has completed. The
    // pointer is read once, so a bundle built too early keeps null even after the store opens.
    s.store = runtime.persistedStore();
    s.api = runtime.apiServices();
    s.dialogs = &runtime.dialogs();
    s.mediaPermissions = std::make_shared<TavrinPermission>(runtime.window().messenger());
    s.lifecycle = &runtime.appLifecycle();
    Growthbook* growthbook = &runtime.growthbook();
    s.flags = [growthbook] { return growthbook->growthbookSdk(); };
    ServerClock* clock = &runtime.serverClock();
    s.serverNowMs = [clock] { return clock->nowMs(); };
    Sls* sls = &runtime.sls();
    s.track = [sls](SlsLog log) { sls->track(std::move(log)); };
    s.refreshFlags = [growthbook] { return growthbook->refreshGrowthbookFromServer(); };
    s.geometry = makeDesktopClassroomWindowGeometry(runtime.window(), runtime.logger());
    s.wakeLock = makeScreenSaverWakeLock(runtime.logger());
    DesktopAppExitManager* exitManager = &runtime.exitManager();
    // Each call makes a new settings window manager; they share the window's one exit manager.
    s.makeSettingsWindowManager = [exitManager] { return std::make_unique<SettingsWindowManager>(*exitManager); };
    s.trainingWindow = makeTrainingWindowPort(runtime.trainingWindowManager());
    s.makeTrainingWindowSizeTracker =
        makeTrainingWindowSizeTrackerFactory(classroomDesktopTrainingWindowSizeTrackerServices(runtime));
    s.resize = classroomTrainingAppResizeServices(runtime);
    s.setRemoteLogUserId = [sls](std::string userId) { sls->setUserId(std::move(userId)); };
    // Null unless the window was started with automation, so it has to be tested before use.
    s.automation = runtime.automation();
    s.exitManager = exitManager;
    s.localeSync = &runtime.localeSync();
    s.webAppOrigin = runtime.services().webAppOrigin;
    // Captures the runtime itself, unlike the closures above, because the view's services are
    // gathered anew on each call. It must not be called once the runtime is gone.
    s.makeTrainingView = [&runtime](TrainingParams params) {
        return std::make_unique<TrainingView>(trainingViewServices(runtime), std::move(params));
    };
    return s;
}

ClassroomHolderServices classroomHolderServices(AppRuntime& runtime) {
    ClassroomHolderServices s;
    s.reporter = classroomRoomEventReporterServices(runtime);
    s.classroom = classroomCubitServices(runtime);
    s.im = classroomImCubitServices(runtime);
    // The lifecycle report is left empty. Calling an empty std::function throws
    // std::bad_function_call, so it has to be filled in or tested before it is called.
    s.presence = classroomPresenceCubitServices(runtime, {});
    s.trtc = classroomTrtcCubitServices(runtime);
    s.ongoing = classroomOngoingCubitServices(runtime);
    s.leave = classroomLeaveServices(runtime);
    return s;
}

// The factory holds its own copies of the API services and the directory, so it can be kept after
// this function returns. The scheduler and context inside are still plain pointers into the
// runtime.
TrtcAudioServices trtcAudioServices(AppRuntime& runtime) {
    const ApiServices api = runtime.apiServices();
    const async::Context* ctx = &runtime.async();
    const QString directory = runtime.appSupportDir();
    return TrtcAudioServices{ctx, &runtime.logger(), [ctx, api, directory] {
                                 // Each cache owns a client of its own, while the network manager
                                 // beneath is shared. The log interceptor is added first, because
                                 // the client is moved into the cache on the next line.
                                 auto client = std::make_unique<http::HttpClient>(*api.scheduler, api.network, api.alive);
                                 if (api.httpLog) client->interceptors().push_back(api.httpLog);
                                 return std::make_unique<AudioFileCache>(*ctx, std::move(client), directory);
                             }};
}

}  // namespace app
