#include "runtime/window_apps.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>
#include <stdexcept>

#include "feature/pages/app_router.h"
#include "feature/pages/tavrin_app_controller.h"
#include "runtime/app_runtime.h"
#include "runtime/window_services.h"

namespace app {

TavrinAppController& runTavrinApp(AppRuntime& runtime, state::PersistedStore& store) {
    if (runtime.tavrinApp()) throw std::logic_error("runTavrinApp: the window runs its root view already");
    auto owned = std::make_unique<TavrinAppController>(tavrinAppServices(runtime), store, runtime.router());
    TavrinAppController& app = runtime.setTavrinApp(std::move(owned));
    runtime.window().control().setTitle(app.title());
    const QUrl rootView(QString::fromUtf8(TavrinAppController::kRootView));
    if (!runtime.window().setRoot(rootView, {{QStringLiteral("app"), QVariant::fromValue<QObject*>(&app)}}))
        throw std::runtime_error("runTavrinApp: the root view could not be loaded");
    app.mount();
    return app;
}

}  // namespace app
