// The star field's layers and where their stars are drawn: fixed by the
// seed, wrapped every 2000 px, nothing for an empty field and a bounded
// amount for a huge one.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "feature/components/kit/controls/star_field.h"

namespace {

using app::StarField;

TEST(ControlsStarFieldTest, TheLayersAreFixedBySeedWithTheirCountsSizesAndRanges) {
    const auto layers = StarField::makeLayers(0);
    const int counts[] = {500, 200, 100};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layers[i].pointSize, i + 1);
        ASSERT_EQ(int(layers[i].stars.size()), counts[i]);
        for (const auto& star : layers[i].stars) {
            // The fraction is multiplied by the field's width, so stars may lie a tenth of it
            // beyond either side: at 300 px, from -30 up to 330.
            EXPECT_GE(star.fraction, -0.1);
            EXPECT_LT(star.fraction, 1.1);
            EXPECT_GE(star.y, 0);
            EXPECT_LT(star.y, 2000);
        }
    }
    const auto again = StarField::makeLayers(0);
    const auto other = StarField::makeLayers(1);
    EXPECT_EQ(again[0].stars.front().y, layers[0].stars.front().y);
    EXPECT_NE(other[0].stars.front().y, layers[0].stars.front().y);
    // Layer 0 of seed 1 and layer 1 of seed 0 both use seed 1, so their first stars agree although
    // the layers differ in count and point size.
    EXPECT_EQ(other[0].stars.front().y, layers[1].stars.front().y) << "layer i is seeded with seed + i";
}

TEST(ControlsStarFieldTest, StarsDriftUpAndWrapEveryTwoThousandPixels) {
    StarField::Layer one{1, {{0.5, 100}}};
    const std::array<StarField::Layer, 3> layers{one, StarField::Layer{2, {}}, StarField::Layer{3, {}}};
    // Scrolls the first layer only and keeps the points inside the field, since starPositions may
    // also return some beyond its edges.
    const auto at = [&](qreal scroll, qreal height) {
        QList<qreal> ys;
        const auto points = StarField::starPositions(layers, QSizeF(300, height), {scroll, 0, 0});
        for (const QPointF& p : points[0]) {
            EXPECT_EQ(p.x(), 150);
            if (p.y() >= 0 && p.y() < height) ys.append(p.y());
        }
        return ys;
    };
    EXPECT_EQ(at(0, 300), QList<qreal>{100});
    EXPECT_EQ(at(0.025, 300), QList<qreal>{50}) << "50 px up after 1/40 of the period";
    // 100 - 0.1 * 2000 = -100, and the copy one tile lower is at 1900, far below a field of 300.
    EXPECT_EQ(at(0.1, 300), QList<qreal>{}) << "above the top";
    // 100 - 0.95 * 2000 = -1800, and one tile of 2000 further down gives 200.
    EXPECT_EQ(at(0.95, 300), QList<qreal>{200}) << "wrapped in from below";
    EXPECT_EQ(at(0, 4500), (QList<qreal>{100, 2100, 4100})) << "repeated on every tile";
    EXPECT_TRUE(StarField::starPositions(layers, QSizeF(300, 2000), {1, 0, 0})[1].isEmpty()) << "empty layer";
}

TEST(ControlsStarFieldTest, AnEmptyFieldDrawsNothingAndAHugeOneABoundedNumberOfStars) {
    const auto layers = StarField::makeLayers(0);
    for (const QSizeF size : {QSizeF(0, 300), QSizeF(300, 0), QSizeF(-5, 300), QSizeF(0, 0)}) {
        const auto points = StarField::starPositions(layers, size, {0.3, 0.2, 0.1});
        for (const auto& layer : points) EXPECT_TRUE(layer.isEmpty());
    }
    // At the largest double, height / 2000 is far beyond any integer type, so the number of rows
    // must be limited before it is used as a count.
    const qreal huge[] = {1e6, 1e12, std::numeric_limits<qreal>::max()};
    for (const qreal height : huge) {
        SCOPED_TRACE(height);
        const auto points = StarField::starPositions(layers, QSizeF(1920, height), {0.3, 0.2, 0.1});
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(points[i].size(), qsizetype(layers[i].stars.size()) * (StarField::kMaxRows + 1));
        // Without this, drawing nothing at all would also satisfy the upper bound.
        EXPECT_GT(points[0].size(), 0);
    }
}

}  // namespace
