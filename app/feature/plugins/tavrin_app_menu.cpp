#include "feature/plugins/tavrin_app_menu.h"

#include <utility>

#include "router/router.h"

namespace app {

void TavrinAppMenu::openSettings(router::Router& router) {
    const router::Location settings = router::Location::parse(kSettingsPath);
    // Only the page at exactly "/settings" counts: the settings page with a
    // query (another section, a user) is pushed over.
    const std::optional<router::Location> current = router.location();
    if (current && *current == settings) return;
    router.push(settings);
}

void TavrinAppMenu::registerHandler(embedder::BinaryMessenger& messenger, std::function<router::Router&()> router) {
    // The handler goes with the window's messenger, so the router it uses
    // is there whenever it runs.
    embedder::MethodChannel(messenger, kChannel)
        .setMethodCallHandler([router = std::move(router)](embedder::MethodCall call) -> QCoro::Task<embedder::Value> {
            if (call.method == "openSettings") openSettings(router());
            co_return embedder::Value();
        });
}

}  // namespace app
