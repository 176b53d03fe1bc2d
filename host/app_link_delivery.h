#pragma once
// App-link delivery on this platform, and one client per user. The link that
// starts the application comes on its command line (the desktop entry passes
// it as %u). A launch while an instance of the same user runs hands over to
// that instance over a local socket and ends: its link, which the running
// instance delivers to its main window, or without a link the request to
// bring that main window to the front.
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
// is neither an option nor an option's value (see start_arguments.h).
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
    // Set: this launch ends now with this status: 0 when the running
    // instance took its link or came to the front, 2 when that instance
    // refused, 1 when it did not answer within the limit or the connection
    // broke.
    std::optional<int> exitCode;
    // Otherwise: the delivery to hand to the main window.
    std::shared_ptr<LinuxAppLinks> links;
    // What the launch tells its user on stderr; never shows the link.
    QStringList messages;
};

// What a launch does about a running instance, before any window exists:
// hands over to it, or becomes the instance. Everything it waits for is
// bounded by handOverLimit in all.
AppLinkStartup startAppLinkDelivery(const QStringList& arguments, const QString& socketDir,
                                    async::Scheduler& scheduler,
                                    std::chrono::milliseconds handOverLimit = std::chrono::seconds(10));

}  // namespace host
