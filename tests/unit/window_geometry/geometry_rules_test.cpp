// The main window's size and placement rules as pure functions over what the
// window system reports: display areas and containment, the start-up fit,
// the classroom layout, and the training window's size limits.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "feature/utils/classroom_training_window_size.h"
#include "feature/utils/desktop_window_geometry.h"

namespace {

using app::ClassroomMainWindowStep;
using app::GeometryDisplay;
using app::WindowGeometryReading;
using Geometry = app::DesktopWindowGeometry;

// Both overloads print through the production formatters that also build the log lines, so
// comparing texts compares printed values, rounded to the two decimals seen in 1166.67. Where the
// exact double matters, the tests below use EXPECT_DOUBLE_EQ instead.
std::string text(const QRectF& r) { return Geometry::rectText(r); }
std::string text(const QSizeF& s) { return Geometry::sizeText(s); }

// A display whose visible area is area (a panel may take part of size).
GeometryDisplay display(std::int64_t id, QRectF area, std::optional<double> scale = std::nullopt,
                        std::optional<QString> name = std::nullopt, QSizeF size = {}) {
    // The visible position and size set below come from area, so a display built here has both.
    // Tests that need them absent fill a plain GeometryDisplay by hand.
    GeometryDisplay d;
    d.id = id;
    d.name = std::move(name);
    // A default QSizeF is -1 × -1 and so counts as empty; the whole display is then as large as
    // its visible area, meaning no panel.
    d.size = size.isEmpty() ? area.size() : size;
    d.visiblePosition = area.topLeft();
    d.visibleSize = area.size();
    d.scaleFactor = scale;
    return d;
}

// A negative viewWidth stands for "same as the bounds", a window without a frame. Zero is passed
// on unchanged, because a view that reports no width is a case of its own in
// SecondReadDecidesTheTrainingWindow.
WindowGeometryReading reading(QRectF bounds, double ratio = 1, double viewWidth = -1) {
    return WindowGeometryReading{bounds, ratio, viewWidth < 0 ? bounds.width() : viewWidth};
}

// Position and size are both multiplied by scale / ratio: 2 / 1 turns x 100 into 200 and width
// 1440 into 2880, and 1 / 2 turns y 25 into 12.5. A missing scale counts as equal to the ratio. A
// zero on either side gives factor 1, so no area collapses or becomes infinite.
TEST(DisplayAreaTest, ScaledByTheDisplaysFactorOverTheWindowRatio) {
    GeometryDisplay bare;
    bare.size = QSizeF(1280, 800);  // no visible position, size or scale
    const struct {
        const char* name;
        GeometryDisplay display;
        double ratio;
        QRectF area;
    } cases[] = {
        {"scale 2 from ratio 1: doubled", display(0, QRectF(100, 25, 1440, 875), 2.0), 1.0, QRectF(200, 50, 2880, 1750)},
        {"scale 1 from ratio 2: halved", display(0, QRectF(100, 25, 1440, 875), 1.0), 2.0, QRectF(50, 12.5, 720, 437.5)},
        {"equal ratios", display(0, QRectF(100, 25, 1440, 875), 1.5), 1.5, QRectF(100, 25, 1440, 875)},
        {"no scale: the window's own ratio", display(0, QRectF(100, 25, 1440, 875)), 2.0, QRectF(100, 25, 1440, 875)},
        {"window ratio 0: factor 1", display(0, QRectF(100, 25, 1440, 875), 2.0), 0.0, QRectF(100, 25, 1440, 875)},
        {"scale 0: factor 1", display(0, QRectF(100, 25, 1440, 875), 0.0), 1.0, QRectF(100, 25, 1440, 875)},
        {"no visible area: the whole display at the origin", bare, 1.0, QRectF(0, 0, 1280, 800)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(Geometry::displayArea(c.display, c.ratio)), text(c.area));
    }
}

// Shared edges belong to one display only: x = 100 is outside the first area (0 to 100) and inside
// the second, and y = 100 is below both. The third display covers the same points as the first but
// is never the answer, since the search stops at the first hit.
TEST(DisplayAreaTest, ContainmentIsLeftTopInclusiveRightBottomExclusiveFirstInListOrder) {
    // Two side by side, and a third that mirrors the first.
    const std::vector<GeometryDisplay> displays = {display(7, QRectF(0, 0, 100, 100)),
                                                   display(8, QRectF(100, 0, 100, 100)),
                                                   display(9, QRectF(0, 0, 100, 100))};
    const struct {
        QPointF p;
        // The expected value is the index in the list, not the id; the ids 7, 8 and 9 are chosen
        // so that the two cannot be confused.
        std::optional<std::size_t> display;
    } cases[] = {
        {{0, 0}, 0},         {{99.9, 99.9}, 0},      {{100, 50}, 1},           {{199.9, 0}, 1},
        {{200, 50}, std::nullopt}, {{50, 100}, std::nullopt}, {{-0.1, 50}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x() << "," << c.p.y());
        EXPECT_EQ(Geometry::displayContaining(displays, 1.0, c.p), c.display);
    }
    // Scaled areas are what is tested: at factor 2 the second display starts at 200.
    std::vector<GeometryDisplay> scaled = displays;
    // At factor 2 the first area spans 0 to 200, so (150, 50) gives index 0. Unscaled, the same
    // point would lie in the second display and give 1.
    for (auto& d : scaled) d.scaleFactor = 2.0;
    EXPECT_EQ(Geometry::displayContaining(scaled, 1.0, QPointF(150, 50)), std::optional<std::size_t>(0));
    EXPECT_EQ(Geometry::displayContaining({}, 1.0, QPointF(0, 0)), std::nullopt);
}

// The size is settled first and the position after it. The scale is the smallest of 1, the width
// quotient and the height quotient: 2000 × 500 in 1000 × 875 takes 0.5 and becomes 1000 × 250. The
// result is then shifted only as far as needed: a right edge at 1000 + 800 = 1800 passes 1440, so
// x becomes 640. If either rectangle has no positive width or height, the bounds come back as they
// were, even when they lie far outside.
TEST(FitBoundsTest, ShrinksKeepingTheAspectAndMovesInside) {
    const struct {
        const char* name;
        QRectF bounds, visible, fitted;
    } cases[] = {
        {"taller than the area: scaled by 875/900, left kept", QRectF(100, 0, 1200, 900), QRectF(0, 25, 1440, 875),
         QRectF(100, 25, 1200 * 875.0 / 900.0, 875)},
        {"inside: untouched", QRectF(100, 100, 800, 600), QRectF(0, 25, 1440, 875), QRectF(100, 100, 800, 600)},
        {"past the right and bottom: moved back", QRectF(1000, 600, 800, 600), QRectF(0, 25, 1440, 875),
         QRectF(640, 300, 800, 600)},
        {"past the left and top: moved in", QRectF(-300, -50, 800, 600), QRectF(10, 25, 1440, 875),
         QRectF(10, 25, 800, 600)},
        {"wider than the area: scaled by the width", QRectF(0, 0, 2000, 500), QRectF(0, 0, 1000, 875),
         QRectF(0, 0, 1000, 250)},
        {"never grown", QRectF(0, 0, 200, 100), QRectF(0, 0, 1000, 1000), QRectF(0, 0, 200, 100)},
        {"zero-width bounds: unchanged", QRectF(5000, 5000, 0, 600), QRectF(0, 0, 1000, 1000),
         QRectF(5000, 5000, 0, 600)},
        {"negative-height area: unchanged", QRectF(5000, 5000, 800, 600), QRectF(0, 0, 1000, -1),
         QRectF(5000, 5000, 800, 600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF fitted = Geometry::fitBoundsIntoVisibleArea(c.bounds, c.visible);
        // Compared as numbers because 1200 × 875 / 900 has no finite decimal form, and the printed
        // text would hide an error behind its rounding.
        EXPECT_DOUBLE_EQ(fitted.x(), c.fitted.x());
        EXPECT_DOUBLE_EQ(fitted.y(), c.fitted.y());
        EXPECT_DOUBLE_EQ(fitted.width(), c.fitted.width());
        EXPECT_DOUBLE_EQ(fitted.height(), c.fitted.height());
    }
}

// The window's centre picks the display. For (1500, 100, 1600 × 900) it is (2300, 550), inside the
// second one, which spans x 1440 to 2720; the scale is then 1280 / 1600 = 0.8, giving 1280 × 720.
// With the centre on no display the first list entry is used. A window that already fits yields no
// change at all, so the caller neither moves it nor logs.
TEST(StartupBoundsTest, FitsIntoTheDisplayOfTheCentreElseThePrimaryAndSaysSo) {
    // A laptop screen with a menu bar, and a second display to its right.
    const std::vector<GeometryDisplay> displays = {display(1, QRectF(0, 25, 1440, 875), std::nullopt, "Built-in",
                                                           QSizeF(1440, 900)),
                                                   display(2, QRectF(1440, 0, 1280, 1024))};
    const struct {
        const char* name;
        QRectF bounds;
        std::optional<std::string> line;  // none: the window stays
    } cases[] = {
        {"too tall for the primary", QRectF(100, 0, 1200, 900),
         "desktop.startup_bounds: frame=Rect(100, 0, 1200×900) visible=Rect(0, 25, 1440×875) "
         "target=Rect(100, 25, 1166.67×875)"},
        {"inside the primary", QRectF(100, 100, 800, 600), std::nullopt},
        {"inside the second", QRectF(1500, 10, 1200, 1000), std::nullopt},
        {"centre on the second, too wide for it", QRectF(1500, 100, 1600, 900),
         "desktop.startup_bounds: frame=Rect(1500, 100, 1600×900) visible=Rect(1440, 0, 1280×1024) "
         "target=Rect(1440, 100, 1280×720)"},
        {"centre on no display: the primary", QRectF(5000, 5000, 800, 600),
         "desktop.startup_bounds: frame=Rect(5000, 5000, 800×600) visible=Rect(0, 25, 1440×875) "
         "target=Rect(640, 300, 800×600)"},
        {"no size: left alone", QRectF(5000, 5000, 0, 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto change = Geometry::startupBoundsChange(displays, reading(c.bounds));
        // Must be an ASSERT: the next line dereferences c.line, which is only allowed once both
        // are known to be present or absent together.
        ASSERT_EQ(change.has_value(), c.line.has_value());
        if (change) EXPECT_EQ(change->logLine, *c.line);
    }
    // The log line shows 1166.67, but the target itself must keep the unrounded width, so it is
    // checked again as a number.
    const auto first = Geometry::startupBoundsChange(displays, reading(QRectF(100, 0, 1200, 900)));
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->target.width(), 1200 * 875.0 / 900.0);
    EXPECT_DOUBLE_EQ(first->target.height(), 875);
    EXPECT_EQ(first->target.topLeft(), QPointF(100, 25));
    // With no display there is nothing to fit into, so even a huge window is left where it is.
    EXPECT_FALSE(Geometry::startupBoundsChange({}, reading(QRectF(0, 0, 5000, 5000))));
}

// Both halves of the layout, the window system granting what was asked for
// unless second says otherwise.
struct Layout {
    // The training step takes this whole result as input, so the two halves cannot be computed
    // independently.
    ClassroomMainWindowStep main;
    app::ClassroomTrainingStep training;
};
// Plays the two steps in their real order. Without second, the second reading is exactly the
// bounds the first step asked for, at ratio 1 and without a frame.
Layout layout(const std::vector<GeometryDisplay>& displays, QRectF start,
              std::optional<WindowGeometryReading> second = std::nullopt) {
    Layout l;
    l.main = Geometry::classroomMainWindowStep(displays, reading(start));
    // The argument of value_or is evaluated even when second is set, so l.main has to be filled in
    // before this line.
    l.training = Geometry::classroomTrainingStep(displays, l.main, second.value_or(reading(l.main.mainBounds)));
    return l;
}

// The column is 360 wide and takes the full visible height; what the pair leaves free is split
// evenly. On 1920 that is 1920 - 360 - 1440 = 120, so the column starts at 60 and the training
// window at 420. On 1440 nothing is left and the column starts at 0. The minimum height is 700 or
// the visible height if that is smaller, hence 600 in the third row.
TEST(ClassroomLayoutTest, ColumnAndTrainingWindowCentredOnTheVisibleArea) {
    const struct {
        QRectF visible;
        double estimate;
        QRectF main;
        QSizeF minimum;
        QRectF training;
    } cases[] = {
        {QRectF(0, 0, 1920, 1080), 1440, QRectF(60, 0, 360, 1080), QSizeF(360, 700), QRectF(420, 0, 1440, 1080)},
        {QRectF(0, 0, 1440, 900), 1080, QRectF(0, 0, 360, 900), QSizeF(360, 700), QRectF(360, 0, 1080, 900)},
        {QRectF(0, 0, 1000, 600), 640, QRectF(0, 0, 360, 600), QSizeF(360, 600), QRectF(360, 0, 640, 600)},
        // 40 wide is narrower than 0.4 × 900: the training window is widened to 360.
        {QRectF(0, 0, 400, 900), 40, QRectF(0, 0, 360, 900), QSizeF(360, 700), QRectF(360, 0, 360, 900)},
        // Offsets of the area carry over.
        {QRectF(1920, 25, 1920, 1055), 1440, QRectF(1980, 25, 360, 1055), QSizeF(360, 700),
         QRectF(2340, 25, 1440, 1055)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.visible));
        // The window starts anywhere on the display.
        const QRectF start(c.visible.x() + 10, c.visible.y() + 10, 300, 200);
        // The start rectangle only selects the display through its centre; its own size and offset
        // must not show up in the result.
        const Layout l = layout({display(0, c.visible)}, start);
        EXPECT_DOUBLE_EQ(l.main.trainingWidthEstimate, c.estimate);
        EXPECT_EQ(text(l.main.mainBounds), text(c.main));
        EXPECT_EQ(text(l.main.minimumSize), text(c.minimum));
        EXPECT_EQ(text(l.training.trainingBounds), text(c.training));
    }
}

// The training window is placed from where the main window really ended up, not from what was
// requested. The frame is bounds width minus view width: 400 - 390 = 10, half of which is 5, so
// the left edge is 400 - 5 = 395. The width is still 1440 - 400 = 1040, as the overlap does not
// enlarge it. In the last row a window 1080 wide from x 1560 has its centre at 2100, inside the
// second display's 1440 to 3360.
TEST(ClassroomLayoutTest, SecondReadDecidesTheTrainingWindow) {
    // Primary 1440 × 900 and a second display to its right with a panel on top.
    const std::vector<GeometryDisplay> displays = {display(0, QRectF(0, 0, 1440, 900)),
                                                   display(1, QRectF(1440, 40, 1920, 1160), std::nullopt,
                                                           std::nullopt, QSizeF(1920, 1200))};
    // The centre (740, 500) lies on the first display, so the first step asks for the column there
    // in every row.
    const QRectF start(100, 100, 1280, 800);
    const struct {
        const char* name;
        WindowGeometryReading second;
        QRectF training;
    } cases[] = {
        {"granted", reading(QRectF(0, 0, 360, 900)), QRectF(360, 0, 1080, 900)},
        {"wider with a frame: half of it overlaps", reading(QRectF(0, 0, 400, 900), 1, 390),
         QRectF(395, 0, 1040, 900)},
        {"view wider than the bounds: no frame", reading(QRectF(0, 0, 400, 900), 1, 410), QRectF(400, 0, 1040, 900)},
        {"no view width: no frame", reading(QRectF(0, 0, 400, 900), 1, 0), QRectF(400, 0, 1040, 900)},
        // The window system kept the window to the right: the training window's
        // centre falls on the second display, whose height and top it takes.
        {"beside it on the next display", reading(QRectF(1200, 0, 360, 900)), QRectF(1560, 40, 1080, 1160)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(layout(displays, start, c.second).training.trainingBounds), text(c.training));
    }
}

// Zero width is not widened to 0.4 of the height as 40 was; the training size becomes 0 × 0. It is
// still centred vertically, 100 + 800 / 2 = 500, and the aspect ratio is logged as 0 rather than
// the result of dividing by zero.
TEST(ClassroomLayoutTest, NoRoomForTheTrainingWindowGivesTheZeroSize) {
    // A display as narrow as the column: A = 0.
    const Layout narrow = layout({display(0, QRectF(0, 100, 360, 800))}, QRectF(0, 100, 300, 300));
    EXPECT_DOUBLE_EQ(narrow.main.trainingWidthEstimate, 0);
    EXPECT_EQ(text(narrow.training.trainingBounds), text(QRectF(360, 500, 0, 0)));
    EXPECT_EQ(narrow.training.logLine,
              "classroom.window_layout: mainBounds=Rect(0, 100, 360×800) trainingBounds=Rect(360, 500, 0×0) "
              "trainingAspectRatio=0");

    // No display at all: nothing to size the column by.
    const Layout none = layout({}, QRectF(0, 0, 1280, 800), reading(QRectF(0, 0, 1280, 800)));
    // Without a display the column keeps its width of 360 but gets height 0, and the log line
    // carries an empty display list with current=none.
    EXPECT_EQ(none.main.display, std::nullopt);
    EXPECT_EQ(text(none.main.mainBounds.size()), text(QSizeF(360, 0)));
    EXPECT_TRUE(none.training.trainingBounds.size().isNull());
    EXPECT_EQ(none.main.logLine,
              "classroom.window_layout: mainDpr=1 frame=Rect(0, 0, 1280×800) displays= current=none "
              "currentVisible=Rect(0, 0, 0×0)");
}

// A display without a name is recorded by its id, here 4, and each value it did not report is
// written as none. The aspect ratio is the training window's width over its height: 1080 / 875 =
// 1.234, printed as 1.23.
TEST(ClassroomLayoutTest, RecordsNameTheDisplaysAndTheResult) {
    GeometryDisplay bare;
    bare.id = 4;
    bare.size = QSizeF(1024, 768);
    const std::vector<GeometryDisplay> displays = {display(3, QRectF(0, 25, 1440, 875), 2.0, "Built-in"), bare};
    // The window (ratio 2) on the built-in display: factor 1.
    const auto main = Geometry::classroomMainWindowStep(displays, reading(QRectF(100, 100, 1000, 700), 2));
    EXPECT_EQ(main.logLine,
              "classroom.window_layout: mainDpr=2 frame=Rect(100, 100, 1000×700) "
              "displays={Built-in}: scale=2, visiblePos=Point(0, 25), visibleSize=Size(1440×875) | "
              "{4}: scale=none, visiblePos=none, visibleSize=none "
              "current=Built-in currentVisible=Rect(0, 25, 1440×875)");
    const auto training = Geometry::classroomTrainingStep(displays, main, reading(main.mainBounds, 2));
    EXPECT_EQ(training.logLine,
              "classroom.window_layout: mainBounds=Rect(0, 25, 360×875) trainingBounds=Rect(360, 25, 1080×875) "
              "trainingAspectRatio=1.23");

    // The display found by id when the window's centre is on the unnamed one.
    const auto onBare = Geometry::classroomMainWindowStep(displays, reading(QRectF(100, 100, 200, 200), 1));
    // From ratio 1 the built-in area doubles to (0, 50, 2880 × 1750), which contains the centre
    // (200, 200). The unnamed display contains it too but comes later in the list.
    EXPECT_NE(onBare.logLine.find(" current=Built-in "), std::string::npos) << "seen at factor 2 from ratio 1";
    const auto onlyBare = Geometry::classroomMainWindowStep({bare}, reading(QRectF(100, 100, 200, 200), 1));
    // The list prints the missing visible area as none, yet currentVisible shows the area the
    // rules work with, the whole display at the origin.
    EXPECT_NE(onlyBare.logLine.find(" current=4 currentVisible=Rect(0, 0, 1024×768)"), std::string::npos)
        << onlyBare.logLine;
}

// The height is kept and the width pulled into 0.4 to 2.5 times the height, both ends included: at
// height 1000, 3000 becomes 2500 and 300 becomes 400. A side that is zero or negative gives 0 × 0.
// So does a NaN width, which compares false with everything and would slip past a plain test for
// width <= 0.
TEST(ClassroomTrainingWindowSizeTest, WidthPulledIntoTheSupportedRatios) {
    const struct {
        double width, height;
        QSizeF size;
    } cases[] = {
        {3000, 1000, {2500, 1000}}, {300, 1000, {400, 1000}},  {1000, 1000, {1000, 1000}},
        {2500, 1000, {2500, 1000}}, {400, 1000, {400, 1000}},  {0, 800, {0, 0}},
        {800, 0, {0, 0}},           {-5, 800, {0, 0}},          {800, -5, {0, 0}},
        {std::nan(""), 800, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const QSizeF size = app::fitClassroomTrainingWindowSize(c.width, c.height);
        EXPECT_DOUBLE_EQ(size.width(), c.size.width());
        EXPECT_DOUBLE_EQ(size.height(), c.size.height());
    }
}

}  // namespace
