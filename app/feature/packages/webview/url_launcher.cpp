/*
 * Decides what happens to an address the training page wants opened, and hands accepted ones to
 * the desktop. The scheme is checked first, then for mailto the launcher's own opinion, and then
 * the launch runs; each way out is a JSON answer, so the page hears about a failure too.
 */
#include "feature/packages/webview/url_launcher.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <exception>
#include <utility>

#include "core/logger/logger.h"

namespace app {

namespace {

using Json = nlohmann::ordered_json;

QUrl parsed(const std::string& url) { return QUrl(QString::fromStdString(url)); }

Json noHandler(const std::string& scheme) {
    return Json{{"success", false}, {"error", "No handler registered for scheme: " + scheme}};
}

}  // namespace

QCoro::Task<bool> SystemUrlLauncher::canLaunch(std::string url) {
    const QUrl address = parsed(url);
    // A relative text such as "docs/page" parses as a valid QUrl but has no scheme, so it needs
    // the second test.
    co_return address.isValid() && !address.scheme().isEmpty();
}

QCoro::Task<bool> SystemUrlLauncher::launch(std::string url, UrlLaunchMode mode) {
    (void)mode;  // no in-app browser: every mode goes to the system
    co_return QDesktopServices::openUrl(parsed(url));
}

QCoro::Task<Json> openUrlFromTrainingApp(Logger& logger, UrlLauncher& launcher, std::string url, UrlLaunchMode mode) {
    const QUrl address = parsed(url);
    // An invalid address is treated like one without a scheme and is refused below, with an error
    // text that ends after "scheme: ".
    const std::string scheme = address.isValid() ? address.scheme().toLower().toStdString() : std::string();
    if (scheme != "http" && scheme != "https" && scheme != "mailto") co_return noHandler(scheme);

    if (scheme == "mailto") {
        bool launchable = true;
        try {
            QCoro::Task<bool> question = launcher.canLaunch(url);
            launchable = co_await std::move(question);
        } catch (...) {
            logger.handle(std::current_exception(), currentStackTrace(),
                          "Failed to check url handler from the training app: " + url);
            launchable = true;
        }
        if (!launchable) co_return noHandler(scheme);
    }

    try {
        QCoro::Task<bool> opening = launcher.launch(url, mode);
        const bool launched = co_await std::move(opening);
        co_return Json{{"success", launched}};
    } catch (...) {
        // The exception is kept in a variable because it is used twice, for the log and for the
        // text the page receives.
        const std::exception_ptr error = std::current_exception();
        logger.handle(error, currentStackTrace(), "Failed to open url from the training app: " + url);
        co_return Json{{"success", false}, {"error", Logger::describe(error)}};
    }
}

}  // namespace app
