/*
 * Settles at launch whether this process hands over to a running instance or becomes the instance
 * itself. startAppLinkDelivery first tries the socket; only when it finds no instance there does
 * it build a LinuxAppLinks and start its server, whose lock decides between launches that race. A
 * launch that loses the race goes back to handing over until the shared deadline runs out. The
 * result carries either an exit code or the links object, whose server feeds received links and
 * errors into the channel the main window listens to.
 */
#include "app_link_delivery.h"

#include "start_arguments.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// Both the launch that hands over and the instance that listens build their path from this name,
// and the lock file beside the socket takes it too.
constexpr const char* kSocketName = "velmora-app-links.sock";
// Between tries to reach an instance that holds the lock but does not listen yet.
constexpr unsigned long kRetryPauseMs = 50;

}  // namespace

std::optional<std::string> commandLineLink(const QStringList& arguments) {
    return parseStartArguments(arguments).arguments.link;
}

QString appLinkSocketDir(const QByteArray& runtimeDir, const QString& appDataDir) {
    struct stat info {};
    // An empty or relative value fails before stat is called. stat follows symbolic links, so the
    // owner compared is that of the directory the path leads to.
    if (runtimeDir.startsWith('/') && ::stat(runtimeDir.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == geteuid())
        return QFile::decodeName(runtimeDir);
    return appDataDir;
}

QString appLinkSocketPath(const QString& socketDir) { return QDir(socketDir).filePath(QLatin1String(kSocketName)); }

LinuxAppLinks::LinuxAppLinks(std::optional<std::string> initialLink, async::Scheduler& scheduler,
                             AppLinkSocketServer::Options options)
    : channel_(std::move(initialLink)), server_(scheduler, std::move(options)) {
    // The handlers capture this and use channel_. server_ is declared after channel_ and so is
    // destroyed first, which means no handler can run on a channel that is gone.
    server_.setHandlers([this](std::string link) { channel_.deliver(std::move(link)); },
                        [this](std::exception_ptr error) { channel_.fail(std::move(error)); });
}

AppLinkStartup startAppLinkDelivery(const QStringList& arguments, const QString& socketDir,
                                    async::Scheduler& scheduler, std::chrono::milliseconds handOverLimit) {
    const std::optional<std::string> link = commandLineLink(arguments);
    const QString socketPath = appLinkSocketPath(socketDir);
    // Starts before the first try, so that try and the later ones share one limit: if the first
    // takes 3 s of 10 s, 7 s are left for the loop below.
    const QDeadlineTimer deadline(handOverLimit);
    AppLinkStartup startup;
    auto handOver = [&] {
        const std::chrono::milliseconds left(std::max<qint64>(0, deadline.remainingTime()));
        return link ? handOverAppLink(socketPath, *link, left) : askInstanceToFront(socketPath, left);
    };
    // True when this launch ends with what the running instance answered.
    auto endsWith = [&](const AppLinkHandOverResult& result) {
        // Outcomes other than noInstance fill startup, so the caller can return it as it stands. A
        // failed hand-over ends the launch too: an instance that may be there but does not answer
        // is no reason to start another beside it.
        switch (result.outcome) {
            case AppLinkHandOver::delivered:
                startup.messages << (link ? QStringLiteral("the link went to the running instance")
                                          : QStringLiteral("a client already runs for this user: its main window "
                                                           "comes to the front"));
                startup.exitCode = 0;
                return true;
            case AppLinkHandOver::refused:
                startup.messages << (link ? QStringLiteral("the running instance did not take the link: ")
                                          : QStringLiteral("the running client did not come to the front: ")) +
                                            result.detail;
                startup.exitCode = 2;
                return true;
            case AppLinkHandOver::failed:
                startup.messages << (link ? QStringLiteral("the link could not be handed to the running instance: ") +
                                                result.detail
                                          : QStringLiteral("a client already runs for this user but does not "
                                                           "answer: ") +
                                                result.detail + QStringLiteral("; no second client starts"));
                startup.exitCode = 1;
                return true;
            case AppLinkHandOver::noInstance:
                return false;  // this launch is the instance
        }
        return false;
    };
    if (endsWith(handOver())) return startup;

    auto links = std::make_shared<LinuxAppLinks>(link, scheduler);
    // start() creates the lock file and the socket in this folder, so it has to exist first. If it
    // cannot be made, start() reports the error.
    QDir().mkpath(socketDir);
    QString error;
    switch (links->server().start(socketPath, &error)) {
        case AppLinkSocketServer::StartResult::listening:
            break;
        case AppLinkSocketServer::StartResult::otherInstance:
            // An instance holds the lock, so it runs: it is starting and
            // listens in a moment, or its socket is gone. Either way this
            // launch is not a second client.
            for (;;) {
                // The try comes before the deadline check, so a launch that lost the race gets at
                // least one more attempt even when the limit is spent. With nobody listening a try
                // ends quickly, and pauses of 50 ms allow up to about 200 tries in 10 s.
                const AppLinkHandOverResult result = handOver();
                if (endsWith(result)) return startup;
                if (deadline.hasExpired()) {
                    startup.messages << QStringLiteral("a client already runs for this user but takes no "
                                                       "connection at %1 within %2 ms; no second client starts")
                                            .arg(socketPath)
                                            .arg(handOverLimit.count());
                    startup.exitCode = 1;
                    return startup;
                }
                QThread::msleep(kRetryPauseMs);
            }
        case AppLinkSocketServer::StartResult::failed:
            // Not fatal: exitCode stays unset and links is still handed back, so this client runs
            // and keeps the link of its own command line.
            startup.messages << QStringLiteral("links of later launches cannot reach this instance: ") + error;
            break;
    }
    startup.links = std::move(links);
    return startup;
}

}  // namespace host
