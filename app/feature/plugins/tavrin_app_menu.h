#pragma once
// The host channel "tavrin_app_menu": the host's application menu asks the
// main window to open its settings ("openSettings", host to application).
#include <functional>

#include "embedder/channel.h"

namespace router {
class Router;
}

namespace app {

class TavrinAppMenu {
public:
    static constexpr const char* kChannel = "tavrin_app_menu";
    static constexpr const char* kSettingsPath = "/settings";

    // Installs the window's handler of the channel, for as long as the window
    // lives; run once by the main window's start-up. "openSettings" pushes
    // "/settings" unless the current location, with its query, is exactly
    // "/settings" ("/settings?section=uploadLog" is another location and is
    // pushed over) and replies null; any other method replies null and does
    // nothing. A navigation the router refuses is the call's error reply.
    // router gives the window's router when a call comes.
    static void registerHandler(embedder::BinaryMessenger& messenger, std::function<router::Router&()> router);

    // The rule of "openSettings" on a router, apart from the channel.
    static void openSettings(router::Router& router);
};

}  // namespace app
