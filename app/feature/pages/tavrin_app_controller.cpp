/*
 * Assembles the main window's shared holders and connects them to its router. The constructor
 * creates the log upload and the settings first, then gives the router screen factories that use
 * them, and only then attaches it. Two effects follow: one rebuilds the pages for a new locale,
 * the other starts the telemetry bootstrap after a frame. Destruction detaches the router while
 * the holders still exist.
 */
#include "feature/pages/tavrin_app_controller.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <stdexcept>
#include <utility>

#include "feature/cubits/auto_log_cubit.h"
#include "feature/cubits/home_ui_cubit.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/pages/app_router.h"
#include "feature/parts/classroom/screen/classroom_error_scope.h"
#include "feature/parts/classroom/screen/classroom_view.h"
#include "feature/parts/settings/view/settings_view.h"
#include "feature/utils/app_font_family.h"
#include "core/growthbook/growthbook.h"
#include "core/i18n/locale_settings.h"
#include "feature/packages/webview/app_locale_sync.h"

namespace app {

// The base class is initialised first, so services.view is read before services is moved from. The
// bootstrap gets a function instead of a reference because the HomeUiCubit is created on first
// use.
TavrinAppController::TavrinAppController(Services services, state::PersistedStore& store, AppRouter& router,
                                         UmengBootstrap::Start startTelemetry)
    : ViewController(services.view),
      services_(std::move(services)),
      store_(&store),
      router_(&router),
      bootstrap_([this]() -> HomeUiCubit& { return homeUi(); }, std::move(startTelemetry)),
      fontFamily_(chooseFontFamily()) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    // Stays in force to the end of the constructor, so the holders, the attach and the
    // subscription are all set up within the window's context.
    async::Context::Scope scope(*services_.context);
    const auto interval = resolveAutoLogUploadInterval(services_.growthbook->growthbookSdk());
    autoLog_ = services_.makeAutoLog(&store, interval);
    autoLog_->start();
    settings_ = std::make_unique<SettingsCubit>(&store, *services_.growthbook, *services_.localeSettings,
                                                *services_.logger, *services_.localeSync, services_.observer);
    RouteViews views;
    // Runs for each home view and starts from fresh services. The first run creates the
    // HomeUiCubit if nothing has asked for it yet.
    views.home = [this](const HomeRouteParams& params) {
        HomeView::Services home = services_.homeView();
        home.screen.autoLog = autoLog_.get();
        home.screen.router = &router_->router();
        home.homeUi = &homeUi();
        home.settings = settings_.get();
        return std::make_unique<HomeView>(std::move(home), params.trainingPath);
    };
    // Wrapped only when present: a lambda around an empty function would look like a usable
    // factory and throw when called. Left empty, make() returns null and the interim page shows.
    // The factories below are copied directly, so an empty one stays empty.
    if (services_.classroomView)
        views.classroom = [this](const ClassroomParams& params) { return services_.classroomView(params, *settings_, *autoLog_); };
    views.classroomError = services_.classroomErrorView;
    views.recording = services_.recordingView;
    views.recordingError = services_.recordingErrorView;
    views.settings = [this](const SettingsRouteParams& params) {
        return std::make_unique<SettingsView>(services_.view, params);
    };
    // The factories must be in place before attach(), from which point pages are built.
    router.setViews(std::move(views));
    router.attach(*autoLog_);
    // The root view is built again for another locale: its pages with it.
    // The pages were built for the locale current at mount.
    effect([this] { return services_.localeSettings->currentLocale(); },
           [this, mounting = true]() mutable {
               // The first run, at mount, finds true and skips the rebuild; every later run finds
               // false and rebuilds.
               if (!std::exchange(mounting, false)) router_->rebuild();
           });
    localeChanges_ = services_.localeSettings->getLocaleStream([this](AppLocale) { refresh(); });
    // The telemetry bootstrap runs after the first frame that shows the view.
    effect([this] { launch(&TavrinAppController::afterFirstFrame, QPointer<TavrinAppController>(this)); });
}

// Static, with weak handles as parameters, because the controller may be destroyed while the
// coroutine waits for the frame.
QCoro::Task<void> TavrinAppController::afterFirstFrame(ViewHandle view, QPointer<TavrinAppController> app) {
    co_await view.nextFrame();
    if (!view.alive() || !app) co_return;
    app->bootstrap_.firstFrameShown();
}

TavrinAppController::~TavrinAppController() {
    // Unmounting and detaching happen in the body, before any member is destroyed, since the
    // pages' screens use autoLog_, settings_ and homeUi_.
    unmount();
    localeChanges_.cancel();
    router_->detach();
}

HomeUiCubit& TavrinAppController::homeUi() {
    if (!homeUi_) homeUi_ = std::make_unique<HomeUiCubit>(store_, services_.observer);
    return *homeUi_;
}

QObject* TavrinAppController::routerObject() const { return &router_->router(); }

}  // namespace app
