#pragma once
// Opening an address outside the app, and the policy for addresses the
// training web app asks the app to open.
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "feature/packages/webview/url_launch_mode.h"

namespace app {

class Logger;

// Opens addresses with the system. Both calls run on the window's thread.
class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Whether the system has something that opens the address.
    virtual QCoro::Task<bool> canLaunch(std::string url) = 0;
    // Opens the address; whether the system took it.
    virtual QCoro::Task<bool> launch(std::string url, UrlLaunchMode mode) = 0;
};

// QDesktopServices: the system browser (or mail program) for every mode.
class SystemUrlLauncher final : public UrlLauncher {
public:
    // True for a valid address with a scheme; the desktop gives no way to
    // ask further without opening it.
    QCoro::Task<bool> canLaunch(std::string url) override;
    QCoro::Task<bool> launch(std::string url, UrlLaunchMode mode) override;
};

// The training app's "openUrl": only http, https and mailto addresses are
// opened; any other scheme (or an address without one) is answered
// {"success":false,"error":"No handler registered for scheme: <scheme>"}
// without asking the system. A mailto address is opened only when the system
// can open it (a failing question counts as yes). The answer is
// {"success": <launched>}, or {"success":false,"error": <text>} when the
// launch failed. Never fails; the logger and the launcher must outlive the
// task.
QCoro::Task<nlohmann::ordered_json> openUrlFromTrainingApp(Logger& logger, UrlLauncher& launcher, std::string url,
                                                           UrlLaunchMode mode);

}  // namespace app
