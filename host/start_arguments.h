#pragma once
// What the command line of a launch says, and the start options it gives the
// app's windows.
//
//   Velmora [--room-relay=<address> | --room-relay <address>] [<link>]
//
// --room-relay: the media room relay of every window of this process, in
// place of the build's (a "ws:" or "wss:" address; empty: rooms simulated in
// the process). The link is the first other argument that is not an option.
// Qt has removed its own options by then.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "main.h"
#if VELMORA_DEV_HOOKS
#include "feature/components/kit/responsive/responsive.h"
#endif

namespace app {
class AppLinkService;
}

namespace host {

struct StartArguments {
    std::optional<std::string> link;
    // Set: the room relay of every window, whatever the build says.
    std::optional<std::string> roomRelay;
};

struct ParsedStartArguments {
    StartArguments arguments;
    // Set when an option is malformed: why, and the launch does not start.
    QString error;
};

// arguments: the program name first.
ParsedStartArguments parseStartArguments(const QStringList& arguments);

// What the host gives every window beyond the build's settings.
struct WindowStartSettings {
    std::optional<std::string> roomRelay;
    // The main window's only.
    std::shared_ptr<app::AppLinkService> appLinks;
#if VELMORA_DEV_HOOKS
    std::optional<app::MediaCheckRequest> mediaCheck;
    // The automation hook runs: every window keeps an automation registry.
    bool automation = false;
    // Every window's layout class, forced (VELMORA_FORCE_LAYOUT).
    std::optional<app::ResponsiveSize> forcedLayout;
#endif
};

#if VELMORA_DEV_HOOKS
// The layout class that VELMORA_FORCE_LAYOUT forces on every window:
// "phone", "phoneLandscape", "tablet" (or "desktop"); any other value is
// `desktop` with a warning saying so. Empty: no class forced.
struct ForcedLayout {
    std::optional<app::ResponsiveSize> size;
    QString warning;
};
ForcedLayout parseForcedLayout(const QString& value);
#endif

// The start options of the window windowId (0: the main window).
app::StartOptions windowStartOptions(std::int64_t windowId, const WindowStartSettings& settings);

}  // namespace host
