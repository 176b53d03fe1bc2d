#pragma once
// App-link delivery on this platform. The link that starts the application
// comes on its command line (the desktop entry passes it as %u). A launch with
// a link while an instance of the same user runs hands the link to that
// instance over a local socket and ends; the running instance delivers it to
// its main window.
//
// The socket sits in the user's runtime directory (XDG_RUNTIME_DIR), else in
// the application-data directory, so clients with different HOME and XDG
// folders on one machine run side by side.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app_link_socket.h"
#include "feature/utils/app_link_service.h"

namespace host {

// The link on a command line (program name first): its first argument that
// is not an option. Qt has removed its own options by then.
std::optional<std::string> commandLineLink(const QStringList& arguments);

// The folder of the app-link socket: runtimeDir (XDG_RUNTIME_DIR as the
// process found it) when it is an absolute path to a directory of this user,
// else appDataDir.
QString appLinkSocketDir(const QByteArray& runtimeDir, const QString& appDataDir);
QString appLinkSocketPath(const QString& socketDir);

// The main window's app-link service: the initial link, then every link a
// later launch hands over.
class LinuxAppLinks final : public app::AppLinkService {
public:
    LinuxAppLinks(std::optional<std::string> initialLink, async::Scheduler& scheduler,
                  AppLinkSocketServer::Options options = {});

    QCoro::Task<std::optional<std::string>> getInitialLink() override { return channel_.getInitialLink(); }
    [[nodiscard]] async::Subscription listen(LinkListener onLink, ErrorListener onError) override {
        return channel_.listen(std::move(onLink), std::move(onError));
    }

    AppLinkSocketServer& server() { return server_; }

private:
    app::AppLinkChannel channel_;
    AppLinkSocketServer server_;
};

struct AppLinkStartup {
    // Set: this launch ends now with this status: 0 when it handed its link
    // to the running instance, 2 when that instance refused the link, 1 when
    // it did not answer or the connection broke.
    std::optional<int> exitCode;
    // Otherwise: the delivery to hand to the main window.
    std::shared_ptr<LinuxAppLinks> links;
};

// What a launch does about app links, before any window exists. Messages go
// to stderr and never show the link.
AppLinkStartup startAppLinkDelivery(const QStringList& arguments, const QString& socketDir,
                                    async::Scheduler& scheduler,
                                    std::chrono::milliseconds handOverLimit = std::chrono::seconds(10));

}  // namespace host
