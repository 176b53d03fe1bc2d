/*
 * Turns the window's runtime into the bundles of services that its holders and screens are built
 * from. Most functions here copy pointers, values and callbacks out of the runtime into a struct
 * and return it, while the make functions return a finished holder. tavrinAppServices sits at the
 * top: its factories call the home, classroom, recording and auto-log builders only when a view or
 * holder is wanted, and the home bundle carries a training web view bundle inside it. Callbacks
 * hold the runtime by reference or raw pointers into it, so they may run only while it lives.
 */
#include "runtime/window_services.h"

#include <QDesktopServices>
#include <QUrl>

#include <memory>
#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/libraries/window_frames/window_frames.h"
#include "feature/plugins/classroom_media_permissions.h"
#include "feature/plugins/tavrin_permission.h"
#include "runtime/app_runtime.h"
#include "runtime/classroom_services.h"
#include "feature/packages/trtc/trtc_text_lookup.h"
#include "feature/pages/app_router.h"
#include "feature/parts/classroom/screen/classroom_error_scope.h"
#include "feature/parts/classroom/screen/classroom_view.h"
#include "feature/parts/recording/view/recording_view_controller.h"

namespace app {

UploadLogCollaborators uploadLogCollaboratorsOf(const AppRuntime& runtime) {
    UploadLogCollaborators c;
    // A weak reference, so a pending upload does not keep the log store alive. shared_from_this
    // needs a store that a shared pointer already owns, and throws std::bad_weak_ptr otherwise.
    std::weak_ptr<BufferedLogPersistor> store = runtime.logStore().shared_from_this();
    c.packageLogs = [store](std::int64_t startMicros, std::int64_t endMicros, std::string name) {
        // The lock holds the store while packageLogs is called. If the store has gone, the call
        // throws, so the caller sees a failure instead of an empty package.
        const auto live = store.lock();
        if (!live) throw std::runtime_error("The window's log store is gone.");
        return live->packageLogs(startMicros, endMicros, std::move(name));
    };
    // Copied out of the runtime once; the two request callbacks below each capture a copy of their
    // own and do not go back to the runtime.
    const ApiServices services = runtime.apiServices();
    c.requestUploadUrl = [services](TavrinPublicApiRequestAppLogFilesUploadUrlRequestBody body,
                                    http::CancelToken cancelToken) {
        return defaultRequestUploadUrl(services, std::move(body), std::move(cancelToken));
    };
    c.uploadArchive = [services](UploadArchiveRequest request) {
        return defaultUploadArchive(services, std::move(request));
    };
    // Captures only the version lookup, not the whole set of API services.
    c.loadAppMetadata = [lookup = services.appVersion] { return defaultLoadAppMetadata(lookup); };
    c.scheduler = &runtime.scheduler();
    c.zone = runtime.logStore().zone();
    c.logger = &runtime.logger();
    Sls* sls = &runtime.sls();
    c.track = [sls](SlsLog log) { sls->track(std::move(log)); };
    const LocaleSettings* locale = &runtime.localeSettings();
    // Asks the locale settings on each call, so texts follow a change of language. The written
    // return type matters: without it the lambda would return a copy of the translations, not a
    // reference.
    c.texts = [locale]() -> const Translations& { return locale->t(); };
    return c;
}

std::unique_ptr<UploadLogCubit> makeUploadLogCubit(const AppRuntime& runtime, std::optional<std::string> userId) {
    return std::make_unique<UploadLogCubit>(uploadLogCollaboratorsOf(runtime), std::move(userId),
                                            &runtime.stateObserver());
}

std::unique_ptr<AutoLogCubit> makeAutoLogCubit(const AppRuntime& runtime, state::PersistedStore* store,
                                               std::chrono::microseconds requestedInterval) {
    // The inner upload holder is made without a user id. In a classroom, the updateLogUserId
    // callback set in tavrinAppServices passes one to the finished AutoLogCubit later.
    return std::make_unique<AutoLogCubit>(runtime.async(), runtime.logger(), store, makeUploadLogCubit(runtime),
                                          requestedInterval, &runtime.stateObserver(), runtime.logStore().zone());
}

std::unique_ptr<HomeVersionCubit> makeHomeVersionCubit(const AppRuntime& runtime) {
    // readAppPackageInfo is handed over as a function and is not called here.
    return std::make_unique<HomeVersionCubit>(HomeVersionCubit::fetchWith(runtime.apiServices()), &readAppPackageInfo,
                                              &runtime.stateObserver());
}

TrainingView::Services trainingViewServices(AppRuntime& runtime) {
    TrainingView::Services s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.connectivity = runtime.connectivity();
    s.allowedOrigins = {runtime.services().webAppOrigin};
    // The result of openUrl is dropped, so a link the system cannot open goes unreported to the
    // page.
    s.openExternal = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    s.downloads = runtime.webViewDownloads();
    // The page's camera and microphone requests go to the window's
    // permission channel, which lives as long as a request needs it.
    auto channel = std::make_shared<TavrinPermission>(runtime.window().messenger());
    // The lambda holds a share of the channel, so the channel lives as long as the handler or a
    // copy of this callback. Each call of trainingViewServices makes a new pair, so two bundles do
    // not share a channel.
    s.permissions = std::make_shared<WebViewPermissionRequestHandler>([channel](ClassroomMediaPermission permission) {
        return ClassroomMediaPermissions::resolvePermissionStatus(*channel, permission, /*request=*/true);
    });
    return s;
}

HomeView::Services homeViewServices(AppRuntime& runtime) {
    HomeView::Services s;
    s.view = runtime.viewServices();

    s.screen.context = &runtime.async();
    s.screen.logger = &runtime.logger();
    s.screen.sls = &runtime.sls();
    s.screen.localeSync = &runtime.localeSync();
    s.screen.exitManager = &runtime.exitManager();
    WindowFrames* frames = &runtime.frames();
    // Captures the frames object rather than the runtime, and asks for a new wait on each call.
    s.screen.nextFrame = [frames] { return nextFrame(*frames); };

    s.webAppOrigin = runtime.services().webAppOrigin;
    // Built together with the home bundle, not on demand, so every home bundle has its own
    // permission handler.
    s.training = trainingViewServices(runtime);

    s.localeSettings = &runtime.localeSettings();
    s.tosActions = HomeTosActions::of(runtime.exitManager());
    // Deferred: a new version holder is made on each call, with the runtime's services as they are
    // then.
    s.makeVersion = [&runtime] { return makeHomeVersionCubit(runtime); };
    return s;
}

RecordingCubitServices recordingCubitServices(AppRuntime& runtime) {
    RecordingCubitServices s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.api = runtime.apiServices();
    const LocaleSettings* locale = &runtime.localeSettings();
    // Read through the pointer on each call, as in uploadLogCollaboratorsOf, so a recording screen
    // that is already open gets the current language.
    s.texts = [locale]() -> const Translations& { return locale->t(); };
    s.controllerFactory = RecordingCubit::defaultControllerFactory(runtime.scheduler());
    s.observer = &runtime.stateObserver();
    return s;
}

RecordingLeaveServices recordingLeaveServices(AppRuntime& runtime) {
    RecordingLeaveServices s;
    s.logger = &runtime.logger();
    s.locale = &runtime.localeSettings();
    s.dialogs = &runtime.dialogs();
    s.router = &runtime.router().router();
    return s;
}

TavrinAppController::Services tavrinAppServices(AppRuntime& runtime) {
    TavrinAppController::Services s;
    s.view = runtime.viewServices();
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.growthbook = &runtime.growthbook();
    s.localeSettings = &runtime.localeSettings();
    s.localeSync = &runtime.localeSync();
    s.observer = &runtime.stateObserver();
    // The caller supplies the store and the interval when it asks for the holder; neither is fixed
    // in this bundle.
    s.makeAutoLog = [&runtime](state::PersistedStore* store, std::chrono::microseconds requestedInterval) {
        return makeAutoLogCubit(runtime, store, requestedInterval);
    };
    s.homeView = [&runtime] { return homeViewServices(runtime); };
    // The classroom gets the plain window bundle plus what only the root view has: the settings
    // holder and the log upload callbacks. These are filled in before the bundle is moved into the
    // controller.
    s.classroomView = [&runtime](const ClassroomParams& params, SettingsCubit& settings, AutoLogCubit& autoLog) {
        ClassroomWindowServices window = classroomWindowServices(runtime);
        window.settings = &settings;
        // A plain pointer copied into both callbacks below, so the AutoLogCubit, like the settings
        // holder, must outlive the classroom view made here.
        AutoLogCubit* logs = &autoLog;
        window.uploadLogs = [logs](bool force, std::string userId) { return logs->uploadNow(force, std::move(userId)); };
        window.updateLogUserId = [logs](std::string userId) { logs->updateUserId(userId); };
        return std::make_unique<ClassroomViewController>(params, std::move(window), classroomHolderServices(runtime));
    };
    // Uses the window bundle as it comes, without the settings holder and upload callbacks that
    // the classroom view adds.
    s.classroomErrorView = [&runtime] {
        return std::make_unique<ClassroomErrorScope>(classroomWindowServices(runtime), &runtime.router().router());
    };
    // Cubit and leave services are made anew for each recording view, so two views share only what
    // the runtime itself owns.
    s.recordingView = [&runtime](const RecordingParams& params) {
        return std::make_unique<RecordingViewController>(runtime.viewServices(), params,
                                                         recordingCubitServices(runtime),
                                                         recordingLeaveServices(runtime));
    };
    s.recordingErrorView = [&runtime] {
        return std::make_unique<RecordingErrorViewController>(runtime.viewServices(), recordingLeaveServices(runtime));
    };
    return s;
}

#if VELMORA_DEV_HOOKS
MediaCheckController::Services mediaCheckServices(AppRuntime& runtime) {
    MediaCheckController::Services s;
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.localeSettings = &runtime.localeSettings();
    s.messenger = &runtime.window().messenger();
    return s;
}
#endif

TrainingWindowChildScreen::Services trainingWindowChildScreenServices(AppRuntime& runtime) {
    TrainingWindowChildScreen::Services s;
    s.view = runtime.viewServices();
    s.context = &runtime.async();
    s.window = &runtime.window();
    s.logger = &runtime.logger();
    s.localeSettings = &runtime.localeSettings();
    s.localeSync = &runtime.localeSync();
    s.multiWindow = &runtime.multiWindow();
    s.dispatcher = &runtime.methodDispatcher();
    s.lifecycleLogger = &runtime.lifecycleLogger();
    s.frames = &runtime.frames();
    s.webAppOrigin = runtime.services().webAppOrigin;
    // A factory, so the web view's services and their permission channel are made when the screen
    // asks for them, and anew each time.
    s.webView = [&runtime] { return trainingViewServices(runtime); };
    return s;
}

// Takes the window's control and messenger separately, where the training window's bundle takes
// the window itself.
SettingsWindowChildScreen::Services settingsWindowChildScreenServices(AppRuntime& runtime) {
    SettingsWindowChildScreen::Services s;
    s.view = runtime.viewServices();
    s.context = &runtime.async();
    s.logger = &runtime.logger();
    s.localeSettings = &runtime.localeSettings();
    s.multiWindow = &runtime.multiWindow();
    s.control = &runtime.window().control();
    s.messenger = &runtime.window().messenger();
    s.dispatcher = &runtime.methodDispatcher();
    s.assets = &runtime.assetFiles();
    s.observer = &runtime.stateObserver();
    return s;
}

SettingsScreenServices settingsScreenServices(AppRuntime& runtime, SettingsCubit& settings) {
    SettingsScreenServices s;
    s.settings = &settings;
    // One lookup serves both the device services, which hold a plain pointer to it, and the
    // bundle, which owns it through s.texts.
    auto texts = std::make_shared<LocaleTextLookup>(runtime.localeSettings());
    // The values are matched to the fields by position, so their order must follow the declaration
    // of DeviceServices. texts.get() has to be read before the move below, which leaves texts
    // null.
    s.devices = DeviceServices{&runtime.async(), &runtime.scheduler(), &runtime.logger(), texts.get(),
                               &runtime.assetFiles()};
    // Whoever copies devices out of the bundle must also keep a copy of s.texts, or the pointer in
    // devices dangles.
    s.texts = std::move(texts);
    s.observer = &runtime.stateObserver();
    s.locale = &runtime.localeSettings();
    return s;
}

UploadLogPanelServices uploadLogPanelServices(AppRuntime& runtime) {
    UploadLogPanelServices s;
    // Each call makes a separate upload holder for the given user id, so panels do not share
    // upload state.
    s.makeHolder = [&runtime](std::optional<std::string> userId) {
        return makeUploadLogCubit(runtime, std::move(userId));
    };
    s.locale = &runtime.localeSettings();
    return s;
}

}  // namespace app
