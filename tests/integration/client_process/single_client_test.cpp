// One client per user: while a client runs, a later launch without a link
// brings the running client's main window to the front, above another
// program's window and with the input focus, and ends with status 0 without
// starting a client of its own: the log folder has one writer. The clients
// run on an X server of the test's own, where no window manager runs.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "testsupport/client_process.h"
#include "x_client.h"
#include "testsupport/paths.h"

namespace {

using namespace clientprocess;

// Logged by a late step of the main window's start-up.
const QString kLaterStep = QStringLiteral("AppLifecycleLogger: start observing app presence on the main window");

class SingleClientTest : public ClientProcessTest {
protected:
    void TearDown() override {
        ClientProcessTest::TearDown();
        server.stop();
    }
    OwnXServer server;
};

TEST_F(SingleClientTest, ALaterLaunchWithoutALinkRaisesTheRunningClientAndEnds) {
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    if (server.skipped()) GTEST_SKIP() << why;
    client.setProcessEnvironment(server.environmentFor(client.processEnvironment()));
    startUntil(kLaterStep);
    if (HasFatalFailure()) return;

    XClient x(server.display());
    ASSERT_TRUE(x.ok());
    const std::optional<xcb_window_t> shown = shownMainWindowOf(x, client.processId());
    ASSERT_TRUE(shown) << "the main window is not found";
    const xcb_window_t mainWindow = *shown;
    // Another program's window lies in front, with the focus.
    const xcb_window_t other = x.showWindowInFront(QRect(0, 0, 1280, 900));
    ASSERT_TRUE(waitFor([&] { return x.isAbove(other, mainWindow) && x.inputFocus() == other; }, kQuitBoundMs));

    QProcess later;
    later.setProcessEnvironment(client.processEnvironment());
    later.start(testsupport::builtProgram("Velmora"), {});
    ASSERT_TRUE(later.waitForFinished(kStartBoundMs)) << "the later launch did not end";
    const QString laterErrors = QString::fromUtf8(later.readAllStandardError());
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << laterErrors.toStdString();
    EXPECT_TRUE(laterErrors.contains(
        QStringLiteral("velmora: a client already runs for this user: its main window comes to the front")))
        << laterErrors.toStdString();
    // It printed no log record: it never entered the app.
    EXPECT_EQ(later.readAllStandardOutput(), QByteArray());

    EXPECT_TRUE(waitFor([&] { return x.isAbove(mainWindow, other) && x.inputFocus() == mainWindow; }, kQuitBoundMs))
        << "the main window did not come to the front\nstderr:\n" << errors().toStdString();
    EXPECT_TRUE(errors().contains(QStringLiteral("velmora: a later launch brings the main window to the front")))
        << errors().toStdString();

    ASSERT_EQ(::kill(static_cast<pid_t>(client.processId()), SIGTERM), 0);
    ASSERT_TRUE(client.waitForFinished(kQuitBoundMs));
    EXPECT_EQ(client.exitCode(), 0) << errors().toStdString();
    // One client started and wrote the log folder.
    EXPECT_EQ(storedLog().count(QStringLiteral("| _runApp: launching app.\n")), 1) << storedLog().toStdString();
}

}  // namespace
