// App links between real clients: a client started with a link opens it; a
// later launch with a link, while that client runs, hands the link to it and
// ends with status 0; the running client opens it. The token of a session
// link reaches neither its console nor its log files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>

#include "testsupport/client_process.h"
#include "testsupport/paths.h"

namespace {

using clientprocess::kStartBoundMs;
using clientprocess::waitFor;
constexpr int kEndBoundMs = clientprocess::kQuitBoundMs;

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    return QString::fromUtf8(f.readAll()).remove(colour);
}

class AppLinkDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(launch.ok);
        running.setProcessEnvironment(env);
    }

    QString console() const { return readText(launch.consolePath()); }
    QString diagnostics() const {
        return QStringLiteral("console:\n%1\nstderr:\n%2")
            .arg(console(), readText(home.filePath(QStringLiteral("stderr.txt"))));
    }
    QString storedLog() const { return launch.storedLog(); }

    // Waits until the running client has printed line (a record's message).
    ::testing::AssertionResult printed(const QString& message) {
        const QString line = QStringLiteral("| ") + message + QLatin1Char('\n');
        const bool seen = waitFor([&] { return running.state() == QProcess::NotRunning || console().contains(line); },
                                  kStartBoundMs);
        if (seen && console().contains(line)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not printed: " << message.toStdString() << "\n"
                                             << diagnostics().toStdString();
    }

    struct Launch {
        int exitCode;
        QString errors;
    };
    // A further launch with a link, to its end.
    Launch launchWith(const QString& link) {
        QProcess later;
        later.setProcessEnvironment(env);
        later.start(testsupport::builtProgram("Velmora"), {link});
        if (!later.waitForFinished(kStartBoundMs)) {
            later.kill();
            later.waitForFinished(kEndBoundMs);
            return {-1, QStringLiteral("did not end")};
        }
        return {later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -2,
                QString::fromUtf8(later.readAllStandardError())};
    }

    // The running client, with a HOME (and so an app-link socket) of its own.
    clientprocess::ClientProcess launch;
    QTemporaryDir& home = launch.home;
    QProcessEnvironment& env = launch.environment;
    QProcess& running = launch.process;
};

TEST_F(AppLinkDeliveryTest, ALaterLaunchHandsItsLinkToTheRunningClientAndEnds) {
    running.start(testsupport::builtProgram("Velmora"), {QStringLiteral("tavrin://anything/app-link-test?a=1#f")});
    ASSERT_TRUE(running.waitForStarted(kEndBoundMs)) << running.errorString().toStdString();
    ASSERT_TRUE(printed(QStringLiteral("Opening app link: source=initial, uri=tavrin://anything/app-link-test?a=1#f, "
                                       "location=/app-link-test?a=1#f")));
    ASSERT_TRUE(printed(QStringLiteral("Opened app link: location=/app-link-test?a=1#f")));

    const Launch second = launchWith(QStringLiteral("tavrin://x/app-link-test?b=2"));
    EXPECT_EQ(second.exitCode, 0) << second.errors.toStdString();
    EXPECT_FALSE(second.errors.contains(QLatin1String("app-link-test"))) << second.errors.toStdString();
    EXPECT_TRUE(printed(QStringLiteral(
        "Opening app link: source=stream, uri=tavrin://x/app-link-test?b=2, location=/app-link-test?b=2")));
    EXPECT_TRUE(printed(QStringLiteral("Opened app link: location=/app-link-test?b=2")));

    // A session link: its token and signature stay out of every line.
    const QString token = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.eyJ0ZWFjaGVySWQiOiJ0MSJ9.c2VjcmV0LXRva2Vu");
    const QString signature = QStringLiteral("S3CR3T-USER-SIG");
    const Launch third =
        launchWith(QStringLiteral("tavrin://classroom/classroom?token=%1&userSig=%2").arg(token, signature));
    EXPECT_EQ(third.exitCode, 0) << third.errors.toStdString();
    EXPECT_TRUE(printed(QStringLiteral("Opened app link: location=/classroom?token=***&userSig=***")));

    ASSERT_EQ(::kill(static_cast<pid_t>(running.processId()), SIGTERM), 0);
    ASSERT_TRUE(running.waitForFinished(kEndBoundMs)) << diagnostics().toStdString();
    EXPECT_EQ(running.exitCode(), 0) << diagnostics().toStdString();

    const QString everything = console() + readText(home.filePath(QStringLiteral("stderr.txt"))) + storedLog() +
                               second.errors + third.errors;
    EXPECT_TRUE(storedLog().contains(QLatin1String("Opened app link: location=/app-link-test?b=2")));
    for (const QString& secret : {token, token.section(QLatin1Char('.'), 1, 1), signature})
        EXPECT_FALSE(everything.contains(secret)) << "in the output: " << secret.toStdString();
}

}  // namespace
