#pragma once
// The client as a child process with its console redirected to a file and an
// application-support directory of its own, and how to read what it printed
// and stored.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <string>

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
        QThread::msleep(20);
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

class ClientProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // A runtime directory of the client's own: its one-client-per-user
        // socket is there, apart from every other client on the machine.
        ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("runtime")));
        ASSERT_TRUE(QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        env.remove(QStringLiteral("VANTLE_TEST"));  // it would switch the logger off
        client.setProcessEnvironment(env);
        client.setStandardOutputFile(consolePath());
        client.setStandardErrorFile(home.filePath(QStringLiteral("stderr.txt")));
        // Whatever this test inherited, the client starts with the default
        // actions and nothing blocked, as from a terminal.
        client.setChildProcessModifier([] {
            std::signal(SIGTERM, SIG_DFL);
            std::signal(SIGINT, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
        });
    }

    void TearDown() override {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(kQuitBoundMs);
        }
    }

    // Starts the client and waits until its console shows line.
    void startUntil(const QString& line, const QStringList& arguments = {}) {
        client.start(testsupport::builtProgram("Velmora"), arguments);
        ASSERT_TRUE(client.waitForStarted(kQuitBoundMs)) << client.errorString().toStdString();
        const bool shown = waitFor([&] {
            return client.state() == QProcess::NotRunning || console().contains(line);
        }, kStartBoundMs);
        ASSERT_TRUE(shown && client.state() == QProcess::Running)
            << "no \"" << line.toStdString() << "\" on the console of the running client\nconsole:\n"
            << console().toStdString() << "\nstderr:\n" << errors().toStdString();
    }

    QString consolePath() const { return home.filePath(QStringLiteral("console.txt")); }
    QString console() const { return readText(consolePath()); }
    QString errors() const { return readText(home.filePath(QStringLiteral("stderr.txt"))); }

    // Every hourly file of the client's application-support directory, oldest first.
    QString storedLog() const {
        QDir dir(home.filePath(QStringLiteral("data/Velmora/Velmora/logs")));
        QString all;
        for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name))
            all += readText(dir.filePath(name));
        return all;
    }

    QTemporaryDir home;
    QProcess client;
};

}  // namespace clientprocess
