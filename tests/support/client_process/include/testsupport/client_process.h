#pragma once
// The client as a child process with a HOME of its own (its XDG data,
// config, cache and runtime folders inside, so its application-support
// directory and its one-client-per-user socket are its own), its console
// redirected to files there; and how to read what it printed and stored.
// Several run side by side in one test, each a ClientProcess:
//
//     clientprocess::ClientProcess coach, learner;
//     coach.environment.insert("VELMORA_AUTOMATION", coach.home.filePath("hook"));
//     coach.start({link});
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <string>

#include "testsupport/child_process.h"
#include "testsupport/own_x_server.h"
#include "testsupport/paths.h"

namespace clientprocess {

// Upper bounds only, generous for a loaded machine; nothing here measures time.
constexpr int kStartBoundMs = 180'000;
constexpr int kQuitBoundMs = 60'000;

// Polls pred while the event loop runs (the process watcher needs it), at
// most boundMs.
inline bool waitFor(const std::function<bool()>& pred, int boundMs) {
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents();
        if (pred()) return true;
        if (t.elapsed() > boundMs) return false;
        // Events keep arriving while it waits (never a blocking sleep).
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

inline QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// One record as "[title] | message", from the first line of a printed or
// stored record; the time is left out since the two show it differently.
inline QStringList recordsOf(const QString& text, const QRegularExpression& line) {
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    QStringList out;
    for (const QString& l : QString(text).remove(colour).split(QLatin1Char('\n'))) {
        const auto m = line.match(l);
        if (m.hasMatch()) out << QStringLiteral("[%1] | %2").arg(m.captured(1), m.captured(2));
    }
    return out;
}

// Console: "[info] | 09:15:02.123 | message".
inline QStringList consoleRecords(const QString& text) {
    static const QRegularExpression line(QStringLiteral(R"(^\[([a-z]+)\] \| \d\d:\d\d:\d\d\.\d{3} \| (.*)$)"));
    return recordsOf(text, line);
}

// Log file: "[info] | 2025-01-07T09:15:02.123+08:00 | message".
inline QStringList storedRecords(const QString& text) {
    static const QRegularExpression line(QStringLiteral(R"(^\[([a-z]+)\] \| \d{4}-\d\d-\d\dT\S+ \| (.*)$)"));
    return recordsOf(text, line);
}

using testsupport::OwnXServer;

// One client launch with a HOME of its own. Ends the client (if it still
// runs) when it goes.
class ClientProcess {
public:
    ClientProcess() {
        ok = home.isValid() && QDir(home.path()).mkdir(QStringLiteral("runtime")) &&
             QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        // Its one-client-per-user socket there, apart from every other client.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        environment.remove(QStringLiteral("VANTLE_TEST"));  // it would switch the logger off
        process.setStandardOutputFile(consolePath());
        process.setStandardErrorFile(home.filePath(QStringLiteral("stderr.txt")));
        // Whatever the test inherited, the client starts with the default
        // actions and nothing blocked, as from a terminal.
        testsupport::endWithTestProgram(process, [] {
            std::signal(SIGTERM, SIG_DFL);
            std::signal(SIGINT, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
        });
    }
    ~ClientProcess() { end(); }
    ClientProcess(const ClientProcess&) = delete;
    ClientProcess& operator=(const ClientProcess&) = delete;

    // Starts the client with `environment` (false: it did not start).
    bool start(const QStringList& arguments = {}) {
        process.setProcessEnvironment(environment);
        process.start(testsupport::builtProgram("Velmora"), arguments);
        return process.waitForStarted(kQuitBoundMs);
    }
    bool running() const { return process.state() == QProcess::Running; }
    // Kills the client if it still runs, and waits for its end.
    void end() {
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished(kQuitBoundMs);
    }

    QString consolePath() const { return home.filePath(QStringLiteral("console.txt")); }
    QString console() const { return readText(consolePath()); }
    QString errors() const { return readText(home.filePath(QStringLiteral("stderr.txt"))); }
    bool printed(const QString& line) const { return console().contains(line); }
    // What it printed, for a failure's message.
    std::string report(const std::string& name = "the client") const {
        return "console of " + name + ":\n" + console().toStdString() + "\nstderr:\n" + errors().toStdString();
    }

    // Every hourly file of its application-support directory, oldest first.
    QString storedLog() const {
        QDir dir(home.filePath(QStringLiteral("data/Velmora/Velmora/logs")));
        QString all;
        for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
            all += readText(dir.filePath(name));
        return all;
    }

    QTemporaryDir home;
    bool ok = false;  // the HOME and its runtime folder were made
    QProcessEnvironment environment;
    QProcess process;
};

// One client per test, as `client` (its QProcess) in `home`.
class ClientProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(launch.ok);
        client.setProcessEnvironment(launch.environment);
    }
    void TearDown() override { launch.end(); }

    // Starts the client and waits until its console shows line.
    void startUntil(const QString& line, const QStringList& arguments = {}) {
        client.start(testsupport::builtProgram("Velmora"), arguments);
        ASSERT_TRUE(client.waitForStarted(kQuitBoundMs)) << client.errorString().toStdString();
        const bool shown = waitFor([&] {
            return client.state() == QProcess::NotRunning || console().contains(line);
        }, kStartBoundMs);
        ASSERT_TRUE(shown && client.state() == QProcess::Running)
            << "no \"" << line.toStdString() << "\" on the console of the running client\n" << launch.report();
    }

    QString consolePath() const { return launch.consolePath(); }
    QString console() const { return launch.console(); }
    QString errors() const { return launch.errors(); }
    QString storedLog() const { return launch.storedLog(); }

    ClientProcess launch;
    QTemporaryDir& home = launch.home;
    QProcess& client = launch.process;
};

}  // namespace clientprocess
