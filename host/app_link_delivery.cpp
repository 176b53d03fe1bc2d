#include "app_link_delivery.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

constexpr const char* kSocketName = "velmora-app-links.sock";

void say(const QString& text) {
    std::fprintf(stderr, "velmora: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

std::optional<std::string> commandLineLink(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
        return argument.toStdString();
    }
    return std::nullopt;
}

QString appLinkSocketDir(const QByteArray& runtimeDir, const QString& appDataDir) {
    struct stat info {};
    if (runtimeDir.startsWith('/') && ::stat(runtimeDir.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == geteuid())
        return QFile::decodeName(runtimeDir);
    return appDataDir;
}

QString appLinkSocketPath(const QString& socketDir) { return QDir(socketDir).filePath(QLatin1String(kSocketName)); }

LinuxAppLinks::LinuxAppLinks(std::optional<std::string> initialLink, async::Scheduler& scheduler,
                             AppLinkSocketServer::Options options)
    : channel_(std::move(initialLink)), server_(scheduler, std::move(options)) {
    server_.setHandlers([this](std::string link) { channel_.deliver(std::move(link)); },
                        [this](std::exception_ptr error) { channel_.fail(std::move(error)); });
}

AppLinkStartup startAppLinkDelivery(const QStringList& arguments, const QString& socketDir,
                                    async::Scheduler& scheduler, std::chrono::milliseconds handOverLimit) {
    const std::optional<std::string> link = commandLineLink(arguments);
    const QString socketPath = appLinkSocketPath(socketDir);
    if (link) {
        const AppLinkHandOverResult handOver = handOverAppLink(socketPath, *link, handOverLimit);
        switch (handOver.outcome) {
            case AppLinkHandOver::delivered:
                say(QStringLiteral("the link went to the running instance"));
                return {0, nullptr};
            case AppLinkHandOver::refused:
                say(QStringLiteral("the running instance did not take the link: ") + handOver.detail);
                return {2, nullptr};
            case AppLinkHandOver::failed:
                say(QStringLiteral("the link could not be handed to the running instance: ") + handOver.detail);
                return {1, nullptr};
            case AppLinkHandOver::noInstance:
                break;  // this launch is the instance that opens it
        }
    }
    auto links = std::make_shared<LinuxAppLinks>(link, scheduler);
    QDir().mkpath(socketDir);
    QString error;
    switch (links->server().start(socketPath, &error)) {
        case AppLinkSocketServer::StartResult::listening:
            break;
        case AppLinkSocketServer::StartResult::otherInstance:
            say(QStringLiteral("another instance receives the links of later launches"));
            break;
        case AppLinkSocketServer::StartResult::failed:
            say(QStringLiteral("links of later launches cannot reach this instance: ") + error);
            break;
    }
    return {std::nullopt, links};
}

}  // namespace host
