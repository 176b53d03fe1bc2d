// The training window's placement from main-window coordinates and its size
// limits: pure rules, as tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "feature/packages/training_window/training_window_geometry.h"

namespace {

using app::TrainingWindowMetrics;
using app::TrainingWindowPlacement;

// Pins three pure functions that need no window: the size limits derived from a size, the
// placement derived from bounds plus pixel ratios and window metrics, and the log lines that print
// both results. The first two tests walk a table of named cases, and each name goes into the trace
// so that a failure tells its row. The log test feeds a computed placement into the line builder,
// so a change in the placement rules shows up there too.
struct LimitsCase {
    const char* name;
    QSizeF size;
    QSizeF minimum, maximum;
};

// Each minimum side is the larger of 320 and two fifths of the other side, and each maximum side
// is five halves of the other. For 1000 by 400 the minimum height is 1000 × 0.4 = 400 and the
// maximum width 400 × 2.5 = 1000.
TEST(TrainingWindowSizeLimits, KeepTheRatioBetweenTwoFifthsAndFiveHalvesAndNeverGoBelow320) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const LimitsCase cases[] = {
        // The width is raised to 320 first; the maximum height follows it.
        {"tall and narrow", QSizeF(200, 900), QSizeF(360, 320), QSizeF(2250, 800)},
        {"wide", QSizeF(1000, 400), QSizeF(320, 400), QSizeF(1000, 2500)},
        {"square", QSizeF(800, 800), QSizeF(320, 320), QSizeF(2000, 2000)},
        {"nothing", QSizeF(0, 0), QSizeF(320, 320), QSizeF(800, 800)},
        {"negative", QSizeF(-50, -10), QSizeF(320, 320), QSizeF(800, 800)},
        {"not a number", QSizeF(nan, 1000), QSizeF(400, 320), QSizeF(2500, 800)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto limits = app::trainingWindowSizeLimits(c.size);
        EXPECT_EQ(limits.minimum, c.minimum);
        EXPECT_EQ(limits.maximum, c.maximum);
    }
}

struct PlacementCase {
    const char* name;
    QRectF bounds;
    std::optional<double> mainRatio;
    TrainingWindowMetrics metrics;
    double scale, frameX;
    QRectF target;
};

// The scale is the main ratio over the own one, and the frame is the window width less the view
// width in logical pixels. In the last row that is 410 - 800 / 2 = 10, so the left edge moves from
// 100 to 95; the frame itself is not scaled.
TEST(TrainingWindowPlacement, ScalesByTheRatioOfTheWindowsAndKeepsTheFrameLeftOfTheBounds) {
    const QRectF bounds(100, 50, 400, 800);
    const PlacementCase cases[] = {
        {"no main ratio on a ratio-2 display: taken as it is", bounds, std::nullopt, {2, 400, 800}, 1, 0, bounds},
        {"main 2, own 1: doubled, left edge moved by half the frame", bounds, 2.0, {1, 820, 800}, 2, 20,
         QRectF(190, 100, 800, 1600)},
        {"main 1, own 2: halved", bounds, 1.0, {2, 400, 800}, 0.5, 0, QRectF(50, 25, 200, 400)},
        {"main ratio zero counts as none", bounds, 0.0, {1, 400, 400}, 1, 0, bounds},
        {"own ratio zero: scale 1 and no frame", bounds, 2.0, {0, 420, 400}, 1, 0, bounds},
        {"a view wider than the window has no frame", bounds, 1.0, {1, 380, 400}, 1, 0, bounds},
        {"no view yet: no frame", bounds, 1.0, {1, 400, 0}, 1, 0, bounds},
        {"own ratio 2, view in device pixels", bounds, 2.0, {2, 410, 800}, 1, 10, QRectF(95, 50, 400, 800)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrainingWindowPlacement p = app::placeTrainingWindow(c.bounds, c.mainRatio, c.metrics);
        EXPECT_DOUBLE_EQ(p.scale, c.scale);
        EXPECT_DOUBLE_EQ(p.frameX, c.frameX);
        EXPECT_EQ(p.target, c.target);
    }
}

TEST(TrainingWindowLogLines, NameEveryFactorOfThePlacementAndTheSizeReport) {
    const QRectF bounds(100, 50, 400, 800);
    // The frame is 830 - 1200 / 1.5 = 30, so the left edge is 100 × 2 / 1.5 - 15 = 118.33 logical
    // and, times 1.5, 177.5 physical.
    const auto placement = app::placeTrainingWindow(bounds, 2.0, {1.5, 830, 1200});
    EXPECT_EQ(app::trainingWindowSetBoundsLine(bounds, 2.0, 1.5, placement),
              "training_window.set_bounds: bounds(mainSpace)=(100, 50, 400×800) mainDpr=2 childDpr=1.5 "
              "scale=1.33333333333 frameX=30 frameLeft=15 targetLogical=(118.333333333, 66.6666666667, "
              "533.333333333×1066.66666667) targetPhysical=(177.5, 100, 800×1600)");
    EXPECT_EQ(app::trainingWindowSetBoundsLine(bounds, std::nullopt, 1, app::placeTrainingWindow(bounds, {}, {1, 0, 0})),
              "training_window.set_bounds: bounds(mainSpace)=(100, 50, 400×800) mainDpr=none childDpr=1 scale=1 "
              "frameX=0 frameLeft=0 targetLogical=(100, 50, 400×800) targetPhysical=(100, 50, 400×800)");
    EXPECT_EQ(app::trainingWindowResizeLine(QSizeF(640, 900), 1.25, QSizeF(800, 1125)),
              "training_window.resize: logical=640×900 dpr=1.25 physical=800×1125");
}

}  // namespace
