// The client as a child process with its console redirected to a file and an
// application-support directory of its own. SIGTERM and SIGINT end it as
// closing its windows does: it exits with status 0, its console holds whole
// lines at any moment, and every record it printed before the signal is in
// its hourly log file, written when its window went away.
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
#include <ostream>

namespace {

constexpr const char* kLaunchLine = "_runApp: launching app.";
// Upper bounds only, generous for a loaded machine; nothing here measures time.
constexpr int kStartBoundMs = 180'000;
constexpr int kQuitBoundMs = 60'000;

// Polls pred while the event loop runs (the process watcher needs it), at
// most boundMs.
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
    return QString::fromUtf8(f.readAll());
}

// One record as "[title] | message", from the first line of a printed or
// stored record; the time is left out since the two show it differently.
QStringList recordsOf(const QString& text, const QRegularExpression& line) {
    static const QRegularExpression colour(QStringLiteral("\x1b\\[[0-9;]*m"));
    QStringList out;
    for (const QString& l : QString(text).remove(colour).split(QLatin1Char('\n'))) {
        const auto m = line.match(l);
        if (m.hasMatch()) out << QStringLiteral("[%1] | %2").arg(m.captured(1), m.captured(2));
    }
    return out;
}

// Console: "[info] | 09:15:02.123 | message".
QStringList consoleRecords(const QString& text) {
    static const QRegularExpression line(QStringLiteral(R"(^\[([a-z]+)\] \| \d\d:\d\d:\d\d\.\d{3} \| (.*)$)"));
    return recordsOf(text, line);
}

// Log file: "[info] | 2025-01-07T09:15:02.123+08:00 | message".
QStringList storedRecords(const QString& text) {
    static const QRegularExpression line(QStringLiteral(R"(^\[([a-z]+)\] \| \d{4}-\d\d-\d\dT\S+ \| (.*)$)"));
    return recordsOf(text, line);
}

// The process is stopped (state "T" in /proc/<pid>/stat).
bool isStopped(pid_t pid) {
    const QString stat = readText(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(QLatin1Char(')'));
    return close >= 0 && stat.mid(close + 2, 1) == QLatin1String("T");
}

struct SignalCase {
    int signalNumber;
    const char* name;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class QuitOnSignalTest : public ::testing::TestWithParam<SignalCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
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

TEST_P(QuitOnSignalTest, EndsWithStatusZeroWholeConsoleLinesAndItsRecordsStored) {
    client.start(QStringLiteral(VELMORA_CLIENT_PROGRAM), {});
    ASSERT_TRUE(client.waitForStarted(kQuitBoundMs)) << client.errorString().toStdString();

    // The start-up line shows up while the client runs: the console is not
    // held back in a buffer.
    const bool launched = waitFor([&] {
        return client.state() == QProcess::NotRunning || console().contains(QLatin1String(kLaunchLine));
    }, kStartBoundMs);
    ASSERT_TRUE(launched && client.state() == QProcess::Running)
        << "no \"" << kLaunchLine << "\" on the console of the running client\nconsole:\n"
        << console().toStdString() << "\nstderr:\n" << errors().toStdString();

    // Held still, the client has nothing half-printed: every line it wrote
    // is whole in the file.
    const pid_t pid = static_cast<pid_t>(client.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return isStopped(pid); }, kQuitBoundMs));
    const QString printedWhileStopped = console();
    EXPECT_TRUE(printedWhileStopped.endsWith(QLatin1Char('\n')))
        << "a cut line while the client stands still:\n" << printedWhileStopped.toStdString();
    const QStringList printedBefore = consoleRecords(printedWhileStopped);
    ASSERT_FALSE(printedBefore.isEmpty());

    ASSERT_EQ(::kill(pid, GetParam().signalNumber), 0);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);

    ASSERT_TRUE(client.waitForFinished(kQuitBoundMs)) << "the client did not end after " << GetParam().name;
    const std::string diagnostics = "stderr:\n" + errors().toStdString();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << diagnostics;
    EXPECT_EQ(client.exitCode(), 0) << diagnostics;

    const QString printed = console();
    EXPECT_TRUE(printed.endsWith(QLatin1Char('\n'))) << "the console ends in a cut line:\n" << printed.toStdString();

    const QStringList stored = storedRecords(storedLog());
    EXPECT_TRUE(stored.contains(QStringLiteral("[info] | %1").arg(QLatin1String(kLaunchLine))))
        << "stored:\n" << stored.join(QLatin1Char('\n')).toStdString();
    // What was printed before the signal, the last records still pending in
    // the store when it came.
    for (const QString& record : printedBefore)
        EXPECT_TRUE(stored.contains(record)) << "not stored: " << record.toStdString();
    // And the console lost nothing the store has, up to the last record.
    const QStringList printedAll = consoleRecords(printed);
    for (const QString& record : stored)
        EXPECT_TRUE(printedAll.contains(record)) << "not on the console: " << record.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitOnSignalTest,
                         ::testing::Values(SignalCase{SIGTERM, "SIGTERM"}, SignalCase{SIGINT, "SIGINT"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
