// The classroom background offscreen: its reference canvas covers any area
// (a narrow side panel shows the middle), a size renders once however often
// it is painted, nothing is painted at zero size, and huge sizes stay small in
// memory. Also the scrim of BackgroundDecorationView.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

#include "feature/components/kit/paint/classroom_background.h"
#include "feature/components/kit/paint/painted_item.h"

namespace {

using app::ClassroomBackgroundCanvas;
using app::ClassroomBackgroundDecor;

QImage paintOn(QSize size, const std::function<void(QPainter&)>& paint) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paint(p);
    return image;
}

TEST(ClassroomBackgroundTest, TheReferenceCanvasCoversTheAreaCentred) {
    struct Case {
        QSizeF canvas;
        qreal scale;
    };
    const Case cases[] = {
        {{317, 900}, 900 / 922.5},    // side panel: height decides, the middle shows
        {{1532, 922.5}, 1.0},         // the reference itself
        {{3064, 922.5}, 2.0},         // wide: width decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.canvas.width());
        const auto g = ClassroomBackgroundDecor::geometry(c.canvas);
        EXPECT_DOUBLE_EQ(g.scale, c.scale);
        EXPECT_DOUBLE_EQ(g.origin.x(), (c.canvas.width() - 1532 * c.scale) / 2);
        EXPECT_DOUBLE_EQ(g.origin.y(), (c.canvas.height() - 922.5 * c.scale) / 2);
        // Layer 2 starts at 38 % / 57 % of the reference canvas.
        EXPECT_DOUBLE_EQ(g.rects[1].left(), g.origin.x() + 0.38 * 1532 * c.scale);
        EXPECT_DOUBLE_EQ(g.rects[1].height(), 0.28 * 922.5 * c.scale);
    }
    EXPECT_NEAR(ClassroomBackgroundDecor::geometry({317, 900}).origin.x(), -588.8, 0.1);
}

TEST(ClassroomBackgroundTest, AZeroSizePaintsNothingAndRendersNothing) {
    ClassroomBackgroundDecor::clearCache();
    const int renders = ClassroomBackgroundDecor::renderCount();
    for (QSizeF size : {QSizeF(0, 0), QSizeF(0, 300), QSizeF(300, 0), QSizeF(-5, 10)}) {
        SCOPED_TRACE(size.width());
        const QImage image =
            paintOn({50, 50}, [&](QPainter& p) { ClassroomBackgroundCanvas::paintBackground(p, size); });
        QImage empty(image.size(), image.format());
        empty.fill(Qt::transparent);
        EXPECT_EQ(image, empty);
        EXPECT_TRUE(ClassroomBackgroundDecor::cached(size.toSize()).isNull());
    }
    ClassroomBackgroundCanvas item;
    item.setSize({0, 0});
    const QImage image = paintOn({50, 50}, [&](QPainter& p) { item.paint(&p); });
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);
    EXPECT_EQ(ClassroomBackgroundDecor::renderCount(), renders);
}

TEST(ClassroomBackgroundTest, EachSizeRendersOnceHoweverOftenAndWhereverItIsPainted) {
    ClassroomBackgroundDecor::clearCache();
    const int before = ClassroomBackgroundDecor::renderCount();
    ClassroomBackgroundCanvas first;
    ClassroomBackgroundCanvas second;
    auto paint = [](ClassroomBackgroundCanvas& item, QSize size) {
        item.setSize(QSizeF(size));
        return paintOn(size, [&](QPainter& p) { item.paint(&p); });
    };
    paint(first, {400, 300});
    paint(first, {400, 300});
    paint(second, {400, 300});
    EXPECT_EQ(ClassroomBackgroundDecor::renderCount(), before + 1);
    paint(first, {500, 300});
    EXPECT_EQ(ClassroomBackgroundDecor::renderCount(), before + 2);
    const QImage image = paint(second, {400, 300});
    EXPECT_EQ(ClassroomBackgroundDecor::renderCount(), before + 2);

    // Opaque base, and the green patch of layer 2 lifts its area above it.
    const QColor base = QColor::fromRgba(image.pixel(2, 2));
    EXPECT_EQ(base.alpha(), 255);
    const QPoint patch = ClassroomBackgroundDecor::geometry({400, 300}).rects[1].center().toPoint();
    const QColor lifted = QColor::fromRgba(image.pixel(patch));
    EXPECT_GT(lifted.green(), QColor(0xFF05122E).green() + 8);
}

TEST(ClassroomBackgroundTest, HugeSizesKeepTheRenderingAndTheTextureSmall) {
    for (QSize size : {QSize(20000, 15000), QSize(100000, 300), QSize(300, 100000)}) {
        SCOPED_TRACE(size.width());
        const QImage rendering = ClassroomBackgroundDecor::cached(size);
        ASSERT_FALSE(rendering.isNull());
        EXPECT_LE(qint64(rendering.width()) * rendering.height(), 400 * 400);
        ClassroomBackgroundCanvas item;
        item.setSize(QSizeF(size));
        EXPECT_LE(item.textureSize().width(), app::kit::kMaxTextureSide);
        EXPECT_LE(item.textureSize().height(), app::kit::kMaxTextureSide);
        // Painted scaled into a small image, as a capped texture is.
        const QImage image = paintOn({200, 150}, [&](QPainter& p) {
            p.scale(200.0 / size.width(), 150.0 / size.height());
            item.paint(&p);
        });
        EXPECT_EQ(qAlpha(image.pixel(100, 75)), 255);
    }
}

TEST(BackgroundScrimTest, DimsEverywhereAndDarkensTowardsTheEdges) {
    const QImage image = paintOn({400, 200}, [](QPainter& p) {
        p.fillRect(QRect(0, 0, 400, 200), Qt::white);
        app::BackgroundScrimCanvas::paintScrim(p, {400, 200});
    });
    const QColor centre = QColor::fromRgba(image.pixel(200, 100));
    const QColor corner = QColor::fromRgba(image.pixel(1, 1));
    EXPECT_LT(centre.lightness(), 200);  // half of 0x80011234 over white
    EXPECT_GT(centre.lightness(), 90);
    EXPECT_LT(corner.lightness() + 20, centre.lightness());
    // 52.88 % of the radius (0.8 × 200) stays as clear as the centre.
    EXPECT_EQ(QColor::fromRgba(image.pixel(200 + 80, 100)), centre);
}

}  // namespace
