// The geometry operations on a real window of the multi-window facility and
// the display list of the running Qt platform.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickView>

#include <memory>
#include <string>
#include <vector>

#include "async/async.h"
#include "embedder/window.h"
#include "feature/utils/desktop_window_geometry.h"
#include "testsupport/captured_log.h"
#include "testsupport/test_main.h"

namespace {

using Geometry = app::DesktopWindowGeometry;

// The same formatter the log lines use, so expected log messages can be assembled from it.
std::string text(const QRectF& r) { return Geometry::rectText(r); }

// Each test gets a fresh registry with one real window. The expectations are derived from the
// first display at run time, since its size depends on the platform the tests run on.
class WindowGeometryTest : public testing::Test {
protected:
    void SetUp() override {
        // The entry does nothing: these tests need the window itself, not any content in it.
        registry.setEntry([](embedder::WindowEngine&) {});
        window = &registry.createWindow(QStringLiteral("geometry"), true);
        const auto displays = embedder::displays();
        // Guards the call to front() below. A failed ASSERT here skips the test body but TearDown
        // still runs, which is why window is set before any check.
        ASSERT_FALSE(displays.empty());
        primary = displays.front().visibleArea;
        ASSERT_GT(primary.width(), 0);
        ASSERT_GT(primary.height(), 0);
    }
    void TearDown() override {
        bool gone = false;
        // Connected before the destroy request so the signal cannot be missed. The lambda writes
        // to a local by reference, so this function has to stay until the window is gone.
        QObject::connect(window, &QObject::destroyed, [&] { gone = true; });
        registry.destroyWindow(window->id());
        testsupport::waitUntil([&] {
            // Qt holds back deferred deletions until control returns to the right event loop
            // level, so they are delivered explicitly on every poll.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return gone;
        });
    }
    embedder::WindowControl& control() { return window->control(); }
    QSize minimumSize() { return window->view().minimumSize(); }

    // Declared before log, whose initializer takes this scheduler's clock; members are also
    // destroyed in reverse, so the log goes first.
    std::unique_ptr<async::Scheduler> scheduler = async::makeRealScheduler();
    testsupport::CapturedLog log{scheduler->clock()};
    embedder::WindowRegistry registry;
    // Not owned: the registry creates the window and destroys it by id in TearDown.
    embedder::WindowEngine* window = nullptr;
    QRectF primary;
};

// The same area at ratios 1, 1.5 and 2 is only possible if the displays are read without a usable
// scale, which makes the factor 1. Ids are the positions in the platform's list.
TEST_F(WindowGeometryTest, ReadsTheDisplaysAtFactorOneForAnyWindowRatio) {
    const auto reported = embedder::displays();
    const auto displays = Geometry::readDisplays();
    ASSERT_EQ(displays.size(), reported.size());
    for (std::size_t i = 0; i < displays.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(displays[i].id, static_cast<std::int64_t>(i));
        for (double ratio : {1.0, 1.5, 2.0, window->control().devicePixelRatio()})
            EXPECT_EQ(text(Geometry::displayArea(displays[i], ratio)), text(reported[i].visibleArea)) << ratio;
    }
    control().setBounds(QRectF(primary.x() + 20, primary.y() + 30, 320, 240));
    const auto read = Geometry::readWindow(*window);
    EXPECT_EQ(text(read.bounds), text(QRectF(primary.x() + 20, primary.y() + 30, 320, 240)));
    EXPECT_EQ(read.ratio, control().devicePixelRatio());
    // Equal to the bounds width, so the layout rules see no frame for this window.
    EXPECT_EQ(read.viewWidth, 320);
}

// Both sides are 1.5 times the display's, so one factor of 2/3 brings the window back to exactly
// the visible area. Its centre, at three quarters of each side, still lies on that display.
TEST_F(WindowGeometryTest, StartupPullsAnOversizedWindowIntoItsDisplayOnce) {
    // Half again as large as the display, its top-left corner on it.
    const QRectF oversized(primary.x(), primary.y(), primary.width() * 1.5, primary.height() * 1.5);
    control().setBounds(oversized);
    testsupport::runTask(Geometry::applyStartupBounds(*window, log.logger));
    EXPECT_EQ(text(control().bounds()), text(primary));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], "desktop.startup_bounds: frame=" + text(oversized) + " visible=" + text(primary) +
                                     " target=" + text(primary));
    EXPECT_EQ(log.records[0].level, app::LogLevel::info);

    // Now it fits: nothing to say or do.
    testsupport::runTask(Geometry::applyStartupBounds(*window, log.logger));
    EXPECT_EQ(text(control().bounds()), text(primary));
    EXPECT_EQ(log.messages().size(), 1u);
}

// The operation moves only the main window and hands back the training bounds for the caller to
// use. The test repeats both steps through the pure rules and expects the same rectangles and log
// lines.
TEST_F(WindowGeometryTest, ClassroomLayoutMovesTheMainWindowAndReturnsTheTrainingBounds) {
    control().setBounds(QRectF(primary.x() + 10, primary.y() + 10, 300, 200));
    const QRectF training = testsupport::runTask(Geometry::layoutClassroomWindows(*window, log.logger));

    // What the rules decide for this display, both reads as the window reports them.
    const auto displays = Geometry::readDisplays();
    // The first reading is written out by hand because the window has already moved; reading it
    // now would give the column, not the starting position.
    const auto mainStep = Geometry::classroomMainWindowStep(
        displays, app::WindowGeometryReading{QRectF(primary.x() + 10, primary.y() + 10, 300, 200),
                                             control().devicePixelRatio(), 300});
    const auto trainingStep = Geometry::classroomTrainingStep(displays, mainStep, Geometry::readWindow(*window));

    // The centred position can be fractional while the window sits on whole pixels, hence
    // toRect().
    EXPECT_EQ(text(control().bounds()), text(mainStep.mainBounds.toRect()));
    EXPECT_EQ(control().bounds().width(), 360);
    EXPECT_EQ(control().bounds().height(), static_cast<int>(primary.height()));
    EXPECT_EQ(minimumSize(), QSize(360, std::min(static_cast<int>(primary.height()), 700)));
    EXPECT_EQ(text(training), text(trainingStep.trainingBounds));
    EXPECT_EQ(training.left(), control().bounds().right()) << "beside the column";
    // Exactly two records, the main step's before the training step's.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{mainStep.logLine, trainingStep.logLine}));
}

// Setting the minimum grows each side on its own: 300 × 900 becomes 400 × 900, with the height
// untouched. Restoring the default sets 1000 × 750 in either direction, growing the column and
// shrinking a larger window, and makes that size the minimum as well.
TEST_F(WindowGeometryTest, MinimumAndDefaultSizesKeepTheOrigin) {
    const struct {
        const char* name;
        QRectF before;
        bool restore;  // restoreMainWindowDefaultSize, else setMainWindowMinimumSize
        QRectF after;
        QSize minimum;
    } cases[] = {
        {"too small both ways: grown", QRectF(10, 20, 300, 500), false, QRectF(10, 20, 400, 750), QSize(400, 750)},
        {"too narrow only", QRectF(10, 20, 300, 900), false, QRectF(10, 20, 400, 900), QSize(400, 750)},
        {"large enough: kept", QRectF(10, 20, 1200, 800), false, QRectF(10, 20, 1200, 800), QSize(400, 750)},
        {"the classroom column back to the default", QRectF(30, 0, 360, 1080), true, QRectF(30, 0, 1000, 750),
         QSize(1000, 750)},
        {"larger than the default: made the default", QRectF(30, 40, 1280, 800), true, QRectF(30, 40, 1000, 750),
         QSize(1000, 750)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row leaves its minimum behind, and 1000 × 750 would keep the window from
        // taking a smaller starting size.
        control().setMinimumSize(QSizeF());  // no limit
        control().setBounds(c.before);
        // If the starting bounds were not granted, the result would say nothing about the
        // operation, so the test stops here.
        ASSERT_EQ(text(control().bounds()), text(c.before));
        testsupport::runTask(c.restore ? Geometry::restoreMainWindowDefaultSize(*window)
                                       : Geometry::setMainWindowMinimumSize(*window));
        EXPECT_EQ(text(control().bounds()), text(c.after));
        EXPECT_EQ(minimumSize(), c.minimum);
    }
}

}  // namespace
