#include "feature/plugins/tavrin_app_menu.h"

#include "feature/pages/app_router.h"
#include "router/router.h"
#include "runtime/app_runtime.h"

namespace app {

void TavrinAppMenu::openSettings(router::Router& router) {
    const std::optional<router::Location> current = router.location();
    if (current && current->path() == kSettingsPath) return;
    router.push(router::Location::parse(kSettingsPath));
}

void TavrinAppMenu::registerHandler(AppRuntime& runtime) {
    // The handler goes with the window's messenger, so the runtime it uses
    // is there whenever it runs.
    embedder::MethodChannel(runtime.window().messenger(), kChannel)
        .setMethodCallHandler([&runtime](embedder::MethodCall call) -> QCoro::Task<embedder::Value> {
            if (call.method == "openSettings") openSettings(runtime.router().router());
            co_return embedder::Value();
        });
}

}  // namespace app
