/*
 * Starts the root view of each kind of window. A run function builds its controller or app from
 * the runtime's services and gives it an owner, then passes a raw pointer to it into the QML root,
 * and mounts or starts it once that root is loaded. The owner comes first because the QML side
 * does not own the object. A root that fails to load ends the run with an exception, before any
 * mount or start.
 */
#include "runtime/window_apps.h"

#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <stdexcept>
#include <utility>

#include "core/utils/startup_trace.h"
#include "feature/packages/settings_window/settings_window_app.h"
#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "runtime/app_runtime.h"
#include "feature/packages/trtc/trtc_video_view.h"
#include "feature/utils/app_font_family.h"
#include "runtime/window_services.h"
#if VELMORA_DEV_HOOKS
#include "feature/packages/trtc/media_check/media_check.h"
#endif

namespace app {

void registerWindowTypes() {
    // The static's initialiser runs on the first call, and later calls skip it. If it throws, the
    // flag stays unset and the next call tries again.
    static const bool registered = [] {
        TrtcVideoView::registerQmlType("Velmora.Media");
        installAppFontSubstitution();
        return true;
    }();
    (void)registered;
}

TavrinAppController& runTavrinApp(AppRuntime& runtime, state::PersistedStore& store) {
    // Checked before anything is built, so a second call leaves the running controller as it is.
    if (runtime.tavrinApp()) throw std::logic_error("runTavrinApp: the window runs its root view already");
    auto owned = std::make_unique<TavrinAppController>(tavrinAppServices(runtime), store, runtime.router());
    // The runtime takes ownership here and owned becomes empty, so the rest goes through the
    // returned reference.
    TavrinAppController& app = runtime.setTavrinApp(std::move(owned));
    // Needs the controller for its settings holder, and comes before setRoot so that the services
    // are on the engine when the root view's QML is created.
    SettingsScreenServices::install(runtime.window().qmlEngine(), settingsScreenServices(runtime, app.settings()));
    UploadLogPanelServices::install(runtime.window().qmlEngine(), uploadLogPanelServices(runtime));
    runtime.window().control().setTitle(app.title());
    const QUrl rootView(QString::fromUtf8(TavrinAppController::kRootView));
    if (!runtime.window().setRoot(rootView, {{QStringLiteral("app"), QVariant::fromValue<QObject*>(&app)}}))
        throw std::runtime_error("runTavrinApp: the root view could not be loaded");
    startup_trace::mark("root view set");
    app.mount();
    return app;
}

#if VELMORA_DEV_HOOKS
void runMediaCheck(AppRuntime& runtime, const MediaCheckRequest& request) {
    // The controller and its engine go when the window's context ends, before
    // the window's services do.
    auto* check = new MediaCheckController(mediaCheckServices(runtime), request);
    // Registered before the page is loaded, so the controller is deleted with the context even
    // when setRoot fails below.
    async::ContextRef::of(runtime.async()).onClose([check] { delete check; });
    const QUrl view(QString::fromUtf8(MediaCheckController::kView));
    if (!runtime.window().setRoot(view, {{QStringLiteral("check"), QVariant::fromValue<QObject*>(check)}}))
        throw std::runtime_error("runMediaCheck: the page could not be loaded");
    runtime.window().control().setTitle(QStringLiteral("Media check: ") + check->userId());
    check->start();
}
#endif

QCoro::Task<void> runTrainingWindowApp(AppRuntime& runtime, TrainingWindowLaunchArguments args,
                                       TrainingWindowApp::Options options) {
    TrainingWindowChildScreen::Services services = trainingWindowChildScreenServices(runtime);
    // trainingWindowChildScreenServices sets neither of these two; they come from the caller's
    // options.
    services.makeHost = std::move(options.makeHost);
    services.devicePixelRatio = std::move(options.devicePixelRatio);
    auto app = std::make_shared<TrainingWindowApp>(std::move(services), std::move(args));
    runtime.setChildWindowApp(app);
    const QUrl rootView(QString::fromUtf8(TrainingWindowApp::kRootView));
    QQuickItem* root =
        runtime.window().setRoot(rootView, {{QStringLiteral("app"), QVariant::fromValue<QObject*>(app.get())}});
    // In a coroutine this exception is stored in the task and reaches the caller when it awaits,
    // not at the call itself.
    if (!root) throw std::runtime_error("The training window's view could not be loaded.");
    app->screen()->mount();
    co_return;
}

QCoro::Task<void> runSettingsWindowApp(AppRuntime& runtime, SettingsWindowLaunchArguments args) {
    if (runtime.childWindowApp()) throw std::logic_error("runSettingsWindowApp: the window runs its app already");
    auto made = std::make_shared<SettingsWindowApp>(settingsWindowChildScreenServices(runtime), std::move(args));
    // Taken before made is moved away; the runtime's shared pointer then keeps the object behind
    // this reference alive.
    SettingsWindowApp& app = *made;
    runtime.setChildWindowApp(std::move(made));
    UploadLogPanelServices::install(runtime.window().qmlEngine(), uploadLogPanelServices(runtime));
    const QUrl rootPage(QString::fromUtf8(SettingsWindowApp::kRootPage));
    if (!runtime.window().setRoot(rootPage, {{QStringLiteral("app"), QVariant::fromValue<QObject*>(&app)}}))
        throw std::runtime_error("runSettingsWindowApp: the root page could not be loaded");
    app.screen().mount();
    co_return;
}

}  // namespace app
