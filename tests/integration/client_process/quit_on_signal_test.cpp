// The client as a child process with its console redirected to a file and an
// application-support directory of its own. SIGTERM and SIGINT end it as
// closing its windows does: it exits with status 0, its console holds whole
// lines at any moment, and every record it printed before the signal is in
// its hourly log file, written when its window went away.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

#include "testsupport/client_process.h"

namespace {

using namespace clientprocess;

constexpr const char* kLaunchLine = "_runApp: launching app.";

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

class QuitOnSignalTest : public ClientProcessTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(QuitOnSignalTest, EndsWithStatusZeroWholeConsoleLinesAndItsRecordsStored) {
    // The start-up line shows up while the client runs: the console is not
    // held back in a buffer.
    startUntil(QLatin1String(kLaunchLine));
    if (HasFatalFailure()) return;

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
