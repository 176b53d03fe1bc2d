#pragma once
// App links of the main window: every link the platform delivers (the one
// that started the application, then each one delivered while it runs)
// becomes a router location, and the router goes there.
//
// Log lines name the link and the location with the values of credential
// parameters (a session's `token` among them) masked: see maskAppLinkSecrets.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "async/broadcast.h"

namespace app {

class AppLinkService;
class Logger;

class DesktopAppLinks {
public:
    // Replaces the router's page stack with the page of a location
    // (router.go); it may throw.
    using Navigate = std::function<void(const std::string& location)>;

    // service, logger and scheduler must outlive this object.
    DesktopAppLinks(AppLinkService& service, Logger& logger, async::Scheduler& scheduler);
    DesktopAppLinks(const DesktopAppLinks&) = delete;
    DesktopAppLinks& operator=(const DesktopAppLinks&) = delete;

    // Once per window (later calls do nothing): opens the initial link, if
    // any, with the source "initial", then subscribes to the links delivered
    // while running ("stream"). Failures are logged, never thrown. Run it
    // inside the window's context: navigations run there.
    QCoro::Task<void> initialize(Navigate go);
    bool isInitialized() const { return subscription_.has_value(); }

    // Converts one link and schedules its navigation on a zero-delay timer of
    // the window's scheduler: after the current task and every microtask
    // queued so far. An unsupported link is only logged.
    void openLink(const std::string& link, std::string_view source);

    // The router location of a link: its path ("/" when empty) with its query
    // and fragment, when its scheme is "tavrin", "http" or "https" (in any
    // case); host and port are ignored. None for any other link.
    static std::optional<std::string> toRouterLocation(std::string_view link);

private:
    AppLinkService* service_;
    Logger* logger_;
    async::Scheduler* scheduler_;
    Navigate go_;
    bool started_ = false;
    std::optional<async::Subscription> subscription_;
    // Navigations still scheduled when this object goes do nothing.
    async::LifeToken alive_;
};

// The link as logged: characters that a link cannot hold are percent-encoded
// (as parsing a link does), and the value of every query or fragment
// parameter whose name is a credential is replaced by "***". Credential names
// are those the log masks everywhere (ending in "token", containing
// "signature", "sign", "sig") and "userSig", "privateMapKey", "uploadUrl",
// compared in lower case after percent-decoding.
std::string maskAppLinkSecrets(std::string_view link);

}  // namespace app
