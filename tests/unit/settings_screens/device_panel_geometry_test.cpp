// The device panel's worked-out measures: where an option menu opens, the
// lit meter segments, what a drop-down shows, the preview's size, and the
// arrow's triangle.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "feature/parts/settings/device/settings_device_geometry.h"
#include "feature/parts/settings/device/settings_dropdown_arrow_painter.h"
#include "testsupport/test_main.h"

namespace {

using app::DeviceOption;

// The cases fix the order of the rules for a menu of 52 per option. Below, the top is the field's
// top plus 44 plus a gap of 8, and that holds as long as the menu ends within the overlay, a flush
// end included. Otherwise the menu ends 8 above the field, and that top is then kept within the
// overlay: 400 - 520 - 8 = -128 becomes 0, and 700 - 52 - 8 = 640 becomes 620 - 52 = 568. Where
// the menu is taller than the overlay, 0 wins.
TEST(DevicePanelGeometryTest, TheOptionMenuOpensBelowWhenItFitsElseAboveButNeverAboveTheTop) {
    struct Case {
        const char* name;
        double fieldTop;
        double overlayHeight;
        int options;
        double top;
    };
    const std::vector<Case> cases{
        {"fits below: 8 under the field", 100, 800, 3, 100 + 44 + 8},
        {"fits below exactly", 100, 100 + 44 + 8 + 3 * 52, 3, 152},
        {"ten near the bottom: 8 above the field", 700, 800, 10, 700 - 520 - 8},
        {"ten near the bottom of a short overlay: not above 0", 400, 560, 10, 0},
        {"taller than the overlay: at 0", 300, 400, 10, 0},
        {"a field below the overlay: as low as the menu still fits", 700, 620, 1, 620 - 52},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(app::settingsDeviceMenuTop(c.fieldTop, 44, c.overlayHeight, c.options), c.top);
    }
}

// A segment lights as soon as its tenth is entered, so 0.01 lights one and 0.91 lights ten. An
// exact tenth such as 0.3 or 0.7 must not spill into the next segment, yet 0.1000001 must, which
// leaves less than 0.000001 of slack on the tenfold level. Levels outside 0 to 1 end at 0 or 10,
// and a NaN lights none.
TEST(DevicePanelGeometryTest, TheMeterLightsTheCeilingOfTenthsWithoutRoundingSurprises) {
    struct Case {
        double level;
        int lit;
    };
    const std::vector<Case> cases{
        {0, 0},   {0.01, 1}, {0.1, 1}, {0.1000001, 2}, {0.2, 2}, {0.3, 3}, {0.5, 5},  {0.7, 7},
        {0.9, 9}, {0.91, 10}, {1, 10}, {1.5, 10},      {-0.2, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 10},
    };
    for (const Case& c : cases) EXPECT_EQ(app::settingsAudioLevelLitSegments(c.level), c.lit) << "level " << c.level;
}

// The label is found in two steps, first the id to show, then that id's label. A selected id wins
// even when no option has it: "gone" stays "gone" with an empty label and does not fall back to
// the first option.
TEST(DevicePanelGeometryTest, TheDropdownShowsTheSelectedOptionElseTheFirst) {
    const std::vector<DeviceOption> options{{"__default__", "System Default Microphone"}, {"mic-1", "Desk Microphone"}};
    struct Case {
        const char* name;
        std::vector<DeviceOption> options;
        std::optional<std::string> selected;
        std::optional<std::string> shownId;
        std::string label;
    };
    const std::vector<Case> cases{
        {"selected", options, "mic-1", "mic-1", "Desk Microphone"},
        {"none selected: the first", options, std::nullopt, "__default__", "System Default Microphone"},
        {"an id no option has: no label", options, "gone", "gone", ""},
        {"no options", {}, std::nullopt, std::nullopt, ""},
        {"duplicates: the first one's label", {{"s1", "One"}, {"s1", "Two"}}, "s1", "s1", "One"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string> shown = app::settingsDeviceShownId(c.options, c.selected);
        EXPECT_EQ(shown, c.shownId);
        EXPECT_EQ(app::settingsDeviceOptionLabelFor(c.options, shown), c.label);
    }
}

// The height follows from the width by 3.2: 560 / 3.2 = 175, and 320 / 3.2 = 100. Zero and
// negative widths give an empty size.
TEST(DevicePanelGeometryTest, ThePreviewIsAtMost560By180At3Point2AndItsPictureIs16By9) {
    struct Case {
        double available;
        QSizeF preview;
    };
    for (const Case& c : std::vector<Case>{{1000, {560, 175}}, {560, {560, 175}}, {320, {320, 100}}, {0, {0, 0}},
                                           {-5, {0, 0}}}) {
        SCOPED_TRACE(c.available);
        const QSizeF preview = app::settingsCameraPreviewSize(c.available);
        EXPECT_DOUBLE_EQ(preview.width(), c.preview.width());
        EXPECT_DOUBLE_EQ(preview.height(), c.preview.height());
        EXPECT_LE(preview.height(), 180);
        const QSizeF video = app::settingsCameraVideoSize(preview);
        EXPECT_DOUBLE_EQ(video.height(), preview.height());
        // Multiplying by 16 / 9 need not give an exact double, hence the tolerance. At a height of
        // 175 the picture is about 311 wide, well within 560.
        EXPECT_NEAR(video.width(), preview.height() * 16 / 9, 1e-9);
        EXPECT_LE(video.width(), preview.width());
    }
}

TEST(DevicePanelGeometryTest, TheArrowIsATrianglePointingDownInItsColour) {
    app::SettingsDropdownArrowPainter arrow;
    arrow.setSize(QSizeF(20, 12));
    arrow.setColor(QColor(0xFF, 0x00, 0x00));
    QImage image(20, 12, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the alpha checks below need this fill.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter painter(&image);
        arrow.paint(&painter);
    }
    EXPECT_EQ(image.pixelColor(10, 1), QColor(0xFF, 0x00, 0x00)) << "wide at the top";
    EXPECT_EQ(image.pixelColor(10, 9), QColor(0xFF, 0x00, 0x00)) << "the tip in the middle";
    EXPECT_EQ(image.pixelColor(1, 10).alpha(), 0) << "nothing in the lower corners";
    EXPECT_EQ(image.pixelColor(18, 10).alpha(), 0);
}

}  // namespace
