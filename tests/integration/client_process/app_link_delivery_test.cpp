// App links between real clients: a client started with a link opens it; a
// later launch with a link, while that client runs, hands the link to it and
// ends with status 0; the running client opens it. The token of a session
// link reaches neither its console nor its log files.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/stat.h>

#include "testsupport/paths.h"

namespace {

// Upper bounds only, generous for a loaded machine; nothing here measures time.
constexpr int kStartBoundMs = 180'000;
constexpr int kEndBoundMs = 60'000;

bool waitFor(const std::function<bool()>& pred, int boundMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents();
        if (pred()) return true;
        if (t.elapsed() > boundMs) return false;
        QThread::msleep(20);
    }
}

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    return QString::fromUtf8(f.readAll()).remove(colour);
}

class AppLinkDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // A runtime directory of this client's own: the socket is there, apart
        // from every other client on the machine.
        ASSERT_EQ(mkdir(QFile::encodeName(home.filePath(QStringLiteral("runtime"))).constData(), 0700), 0);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.remove(QStringLiteral("VANTLE_TEST"));  // it would switch the logger off
        running.setProcessEnvironment(env);
        running.setStandardOutputFile(home.filePath(QStringLiteral("console.txt")));
        running.setStandardErrorFile(home.filePath(QStringLiteral("stderr.txt")));
    }

    void TearDown() override {
        if (running.state() != QProcess::NotRunning) {
            running.kill();
            running.waitForFinished(kEndBoundMs);
        }
    }

    QString console() const { return readText(home.filePath(QStringLiteral("console.txt"))); }
    QString diagnostics() const {
        return QStringLiteral("console:\n%1\nstderr:\n%2")
            .arg(console(), readText(home.filePath(QStringLiteral("stderr.txt"))));
    }
    QString storedLog() const {
        QDir dir(home.filePath(QStringLiteral("data/Velmora/Velmora/logs")));
        QString all;
        for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
            all += readText(dir.filePath(name));
        return all;
    }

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

    QTemporaryDir home;
    QProcessEnvironment env;
    QProcess running;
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
