// Closing the main window as the window system's close button does (the
// WM_DELETE_WINDOW request) ends the client through its orderly exit: the
// main window goes, the client exits with status 0, and every record it
// printed, the last ones still pending as the window went, is in its hourly
// log file. The client runs on an X server of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "testsupport/client_process.h"
#include "x_client.h"

namespace {

using namespace clientprocess;

constexpr const char* kInstalledLine = "AppLifecycleLogger: start observing app presence on the main window";

class CloseMainWindowTest : public ClientProcessTest {
protected:
    void SetUp() override {
        ClientProcessTest::SetUp();
        std::string why;
        ASSERT_TRUE(server.start(why)) << why;
        if (server.skipped()) GTEST_SKIP() << why;
        display = server.display();
        client.setProcessEnvironment(server.environmentFor(client.processEnvironment()));
    }

    void TearDown() override {
        ClientProcessTest::TearDown();
        server.stop();
    }

    OwnXServer server;
    QByteArray display;
};

TEST_F(CloseMainWindowTest, EndsWithStatusZeroAndItsLastRecordsStored) {
    // From this line on the close button starts the orderly exit.
    startUntil(QLatin1String(kInstalledLine));
    if (HasFatalFailure()) return;

    XClient x(display);
    ASSERT_TRUE(x.ok()) << "cannot reach the X server at " << display.toStdString();
    const std::optional<xcb_window_t> window = shownMainWindowOf(x, client.processId());
    ASSERT_TRUE(window) << "the main window is not shown, or not alone";
    x.requestClose(*window);

    ASSERT_TRUE(client.waitForFinished(kQuitBoundMs)) << "the client did not end after its window was closed";
    const std::string diagnostics = "stderr:\n" + errors().toStdString();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit) << diagnostics;
    EXPECT_EQ(client.exitCode(), 0) << diagnostics;

    const QStringList printed = consoleRecords(console());
    const QStringList stored = storedRecords(storedLog());
    ASSERT_FALSE(printed.isEmpty());
    for (const QString& record : printed)
        EXPECT_TRUE(stored.contains(record)) << "not stored: " << record.toStdString();
    // Logged as the main window went away, moments before the process ended.
    const QString hidden = QStringLiteral("[info] | AppLifecycleLogger: app presence changed on the main window: ");
    const auto goneLine = std::find_if(stored.begin(), stored.end(), [&](const QString& r) {
        return r.startsWith(hidden) && r.endsWith(QLatin1String(" -> background (lifecycle: hidden)"));
    });
    EXPECT_NE(goneLine, stored.end()) << "stored:\n" << stored.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
