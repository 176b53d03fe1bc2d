#include "feature/plugins/tavrin_app_menu.h"

#include "feature/pages/app_router.h"
#include "router/router.h"
#include "runtime/app_runtime.h"

namespace app {

void TavrinAppMenu::openSettings(router::Router& router) {
    const router::Location settings = router::Location::parse(kSettingsPath);
    // Only the page at exactly "/settings" counts: the settings page with a
    // query (another section, a user) is pushed over.
    const std::optional<router::Location> current = router.location();
    if (current && *current == settings) return;
    router.push(settings);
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
