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
#include "feature/utils/app_font_family.h"
#include "feature/parts/home/home_view.h"
#include "feature/utils/app_locale_sync.h"
#include "runtime/app_runtime.h"
#include "runtime/window_services.h"

namespace app {

namespace {

const QUrl kRootView(QStringLiteral("qrc:/qt/qml/Velmora/App/feature/pages/TavrinApp.qml"));

}  // namespace

TavrinAppController::TavrinAppController(AppRuntime& runtime, state::PersistedStore& store, AppRouter& router,
                                         UmengBootstrap::Start startTelemetry)
    : ViewController(runtime.viewServices()),
      runtime_(&runtime),
      store_(&store),
      router_(&router),
      bootstrap_([this]() -> HomeUiCubit& { return homeUi(); }, std::move(startTelemetry)),
      fontFamily_(chooseFontFamily()) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    async::Context::Scope scope(runtime.async());
    const auto interval = resolveAutoLogUploadInterval(runtime.growthbook().growthbookSdk());
    autoLog_ = makeAutoLogCubit(runtime, &store, interval);
    autoLog_->start();
    settings_ = std::make_unique<SettingsCubit>(&store, runtime.growthbook(), runtime.localeSettings(),
                                                runtime.logger(), runtime.localeSync(), &runtime.stateObserver());
    router.setHomeViews([this](const HomeRouteParams& params) {
        return std::make_unique<HomeView>(HomeView::Services::of(*runtime_, *this), params.trainingPath);
    });
    router.attach(*autoLog_);
    // The root view is built again for another locale: its pages with it.
    // The pages were built for the locale current at mount.
    effect([this] { return runtime_->localeSettings().currentLocale(); },
           [this, mounting = true]() mutable {
               if (!std::exchange(mounting, false)) router_->rebuild();
           });
    localeChanges_ = runtime.localeSettings().getLocaleStream([this](AppLocale) { refresh(); });
    // The telemetry bootstrap runs after the first frame that shows the view.
    effect([this] { launch(&TavrinAppController::afterFirstFrame, QPointer<TavrinAppController>(this)); });
}

QCoro::Task<void> TavrinAppController::afterFirstFrame(ViewHandle view, QPointer<TavrinAppController> app) {
    co_await view.nextFrame();
    if (!view.alive() || !app) co_return;
    app->bootstrap_.firstFrameShown();
}

TavrinAppController::~TavrinAppController() {
    unmount();
    localeChanges_.cancel();
    router_->detach();
}

HomeUiCubit& TavrinAppController::homeUi() {
    if (!homeUi_) homeUi_ = std::make_unique<HomeUiCubit>(store_, &runtime_->stateObserver());
    return *homeUi_;
}

QObject* TavrinAppController::routerObject() const { return &router_->router(); }

TavrinAppController& runTavrinApp(AppRuntime& runtime, state::PersistedStore& store) {
    if (runtime.tavrinApp()) throw std::logic_error("runTavrinApp: the window runs its root view already");
    auto owned = std::make_unique<TavrinAppController>(runtime, store, runtime.router());
    TavrinAppController& app = runtime.setTavrinApp(std::move(owned));
    runtime.window().control().setTitle(app.title());
    if (!runtime.window().setRoot(kRootView, {{QStringLiteral("app"), QVariant::fromValue<QObject*>(&app)}}))
        throw std::runtime_error("runTavrinApp: the root view could not be loaded");
    app.mount();
    return app;
}

}  // namespace app
