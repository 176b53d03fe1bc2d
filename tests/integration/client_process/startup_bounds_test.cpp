// The main window starts inside the visible area of its display: on a screen
// smaller than its default 1280 × 800 it is scaled down and moved onto it
// before anything else is shown, and says so once; on a larger one it is left
// where the platform put it, without a word. The client runs on an X server
// of its own with the screen size of the case.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "testsupport/client_process.h"
#include "x_client.h"

namespace {

using namespace clientprocess;

// Logged by a later step of the main window's start-up.
const QString kLaterStep = QStringLiteral("AppLifecycleLogger: start observing app presence on the main window");
const QString kStartupBounds = QStringLiteral("[info] | desktop.startup_bounds: frame=");

class StartupBoundsTest : public ClientProcessTest {
protected:
    void startOn(const QString& screen) {
        std::string why;
        ASSERT_TRUE(server.start(why, screen)) << why;
        if (server.skipped()) GTEST_SKIP() << why;
        client.setProcessEnvironment(server.environmentFor(client.processEnvironment()));
        startUntil(kLaterStep);
    }

    // The main window's geometry once it equals expected, else the last seen.
    std::optional<QRect> mainWindowGeometry(const QRect& expected) {
        XClient x(server.display());
        if (!x.ok()) return std::nullopt;
        std::optional<QRect> seen;
        waitFor([&] {
            const std::vector<xcb_window_t> windows = x.closableWindowsOf(client.processId());
            if (windows.size() == 1) seen = x.geometryOf(windows[0]);
            return seen == expected;
        }, kStartBoundMs);
        return seen;
    }

    QStringList startupBoundsRecords() const {
        QStringList out;
        for (const QString& r : consoleRecords(console()))
            if (r.startsWith(kStartupBounds)) out << r;
        return out;
    }

    void TearDown() override {
        ClientProcessTest::TearDown();
        server.stop();
    }

    OwnXServer server;
};

TEST_F(StartupBoundsTest, ScaledOntoAScreenSmallerThanTheWindow) {
    startOn(QStringLiteral("1024x640x24"));
    if (HasFatalFailure() || IsSkipped()) return;
    const std::optional<QRect> geometry = mainWindowGeometry(QRect(0, 0, 1024, 640));
    ASSERT_TRUE(geometry.has_value()) << "the main window is not found on " << server.display().toStdString();
    EXPECT_EQ(*geometry, QRect(0, 0, 1024, 640));
    // Once, with the default size as the frame, before the later step.
    const QStringList records = startupBoundsRecords();
    ASSERT_EQ(records.size(), 1) << console().toStdString();
    EXPECT_TRUE(records[0].contains(QStringLiteral("×800) visible=Rect(0, 0, 1024×640) target=Rect(0, 0, 1024×640)")))
        << records[0].toStdString();
    EXPECT_LT(console().indexOf(QStringLiteral("desktop.startup_bounds: frame=")), console().indexOf(kLaterStep));
}

TEST_F(StartupBoundsTest, LeftAloneOnAScreenThatHoldsIt) {
    startOn(QStringLiteral("1920x1080x24"));
    if (HasFatalFailure() || IsSkipped()) return;
    XClient x(server.display());
    ASSERT_TRUE(x.ok());
    const std::optional<xcb_window_t> window = shownMainWindowOf(x, client.processId());
    ASSERT_TRUE(window) << "the main window is not shown";
    const std::optional<QRect> geometry = x.geometryOf(*window);
    ASSERT_TRUE(geometry.has_value());
    EXPECT_EQ(geometry->size(), QSize(1280, 800));
    EXPECT_TRUE(startupBoundsRecords().isEmpty()) << console().toStdString();
}

}  // namespace
