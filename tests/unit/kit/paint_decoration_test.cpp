// Decorations painted offscreen: inner shadows fill or lean as their spread
// and offset say, gradient shape borders without width paint nothing and
// inset nothing, interpolation keeps a plain border's colour and switches
// image and shape at the middle, and DecoratedBox paints what QML describes.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <cmath>
#include <functional>
#include <memory>

#include "feature/components/kit/paint/blur.h"
#include "feature/components/kit/paint/box_decoration.h"
#include "feature/components/kit/paint/decorated_box.h"
#include "feature/components/kit/paint/gradient_borders.h"
#include "feature/components/kit/paint/painted_item.h"

namespace {

using app::BorderSide;
using app::BoxDecorationWithInsetShadow;
using app::BoxInsetShadow;
using app::BoxShape;
using app::GradientShapeBorder;
using app::LinearGradient;
using app::RoundedRectangleBorder;
using app::ShapeBorder;
using app::SideBorder;

QImage paintOn(QSize size, const std::function<void(QPainter&)>& paint, QColor ground = Qt::transparent) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels. Filling it makes untouched pixels predictable, which the
    // comparisons with an empty image and the alpha 0 checks depend on.
    image.fill(ground);
    QPainter p(&image);
    paint(p);
    return image;
}

// The box has the image's size and starts at (0, 0), so pixel coordinates in the tests are box
// coordinates.
QImage paintDecoration(const BoxDecorationWithInsetShadow& d, QSize size) {
    return paintOn(size, [&](QPainter& p) { d.paint(p, QRectF(QPointF(0, 0), QSizeF(size))); });
}

// Uses fromRgba() because constructing a QColor directly from a QRgb drops the alpha and makes it
// opaque. The tests therefore use the plain constructor for opaque colours and fromRgba() for
// translucent ones.
QColor at(const QImage& image, int x, int y) { return QColor::fromRgba(image.pixel(x, y)); }

// Compares channel by channel, alpha included, and allows a small rounding difference from
// blending and premultiplied storage.
bool near(QColor a, QColor b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

std::string str(QColor c) { return c.name(QColor::HexArgb).toStdString(); }

// The spread shrinks the clear middle from both sides. In a 40 × 30 box a spread of 16 leaves 30 -
// 32 = -2 of the height, so nothing stays clear; a spread of 6 leaves 28 × 18. In the 40 wide
// circle, 21 exceeds the radius of 20.
TEST(DecorationPaintTest, AnInnerShadowSpreadBeyondHalfTheBoxFillsItWithTheShadowColour) {
    const QColor shadow(0xFF203040);
    struct Case {
        const char* name;
        BoxShape shape;
        QSize size;
        qreal spread;
        qreal blur;
        bool filled;
    };
    const Case cases[] = {
        {"rectangle, sharp", BoxShape::rectangle, {40, 30}, 16, 0, true},
        {"rectangle, blurred", BoxShape::rectangle, {40, 30}, 16, 8, true},
        {"circle", BoxShape::circle, {40, 40}, 21, 4, true},
        {"spread below half leaves the centre", BoxShape::rectangle, {40, 30}, 6, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxDecorationWithInsetShadow d;
        d.color = Qt::white;
        d.shape = c.shape;
        d.borderRadius = 6;
        d.shadows = {BoxInsetShadow(shadow, {}, c.blur, c.spread)};
        const QImage image = paintDecoration(d, c.size);
        // The centre is farthest from the edges, so it is the last place the shadow reaches; with
        // a blur it must still have the full shadow colour.
        const QColor centre = at(image, c.size.width() / 2, c.size.height() / 2);
        EXPECT_TRUE(near(centre, c.filled ? shadow : QColor(Qt::white))) << str(centre);
    }
}

// The offset moves the clear middle, not the shadow band: shifted 6 to the right, it uncovers more
// shadow on the left.
TEST(DecorationPaintTest, AnInnerShadowIsThickerOnTheSideOppositeItsOffset) {
    struct Case {
        QPointF offset;
        bool leftDarker;
    };
    for (const Case& c : {Case{{6, 0}, true}, Case{{-6, 0}, false}}) {
        SCOPED_TRACE(c.offset.x());
        BoxDecorationWithInsetShadow d;
        d.color = Qt::white;
        d.shadows = {BoxInsetShadow(QColor(0xFF000000), c.offset, 8)};
        const QImage image = paintDecoration(d, {100, 60});
        // The two samples mirror each other, 4 pixels in from either end of the 100 pixel row, so
        // without an offset they would be equally dark. The margin of 20 below keeps rounding from
        // deciding the result.
        const int left = at(image, 4, 30).lightness();
        const int right = at(image, 95, 30).lightness();
        if (c.leftDarker) {
            EXPECT_LT(left + 20, right);
        } else {
            EXPECT_LT(right + 20, left);
        }
        EXPECT_EQ(at(image, 50, 30), QColor(Qt::white));  // the middle stays clear
    }
}

TEST(DecorationPaintTest, AGradientShapeBorderWithoutWidthPaintsAndInsetsNothing) {
    const LinearGradient redToBlue = LinearGradient::of({Qt::red, Qt::blue});
    const QRectF rect(0, 0, 40, 30);
    for (qreal width : {0.0, -2.0}) {
        SCOPED_TRACE(width);
        const GradientShapeBorder border{redToBlue, width, 6, BoxShape::rectangle};
        EXPECT_EQ(border.dimensions(), QMarginsF());
        // With no width the hole is the whole shape, so the inner and outer paths coincide.
        EXPECT_EQ(border.innerPath(rect), border.outerPath(rect));
        const QImage image = paintOn({40, 30}, [&](QPainter& p) { border.paint(p, rect); });
        QImage empty(image.size(), image.format());
        empty.fill(Qt::transparent);
        EXPECT_EQ(image, empty);
    }
    // The box border guards a negative width the same way.
    const app::GradientBoxBorder box{redToBlue, -2};
    EXPECT_EQ(box.dimensions(), QMarginsF());
    const QImage boxImage = paintOn({40, 30}, [&](QPainter& p) { box.paint(p, rect, BoxShape::circle, 6); });
    // The topmost point of a circle centred in the 40 × 30 rect lies at x = 20, where a stroke
    // would show. The value 0 is a fully transparent pixel.
    EXPECT_EQ(boxImage.pixel(20, 0), 0u);
    // With a width it strokes the gradient laid over the whole rect.
    const GradientShapeBorder border{redToBlue, 2, 0, BoxShape::rectangle};
    EXPECT_EQ(border.dimensions(), QMarginsF(2, 2, 2, 2));
    const QImage image = paintOn({40, 30}, [&](QPainter& p) { border.paint(p, rect); });
    // Pixel 0 is near the start of the 40 pixel gradient and pixel 39 near its end, so they are
    // almost pure red and almost pure blue. The middle at x = 20 lies inside the 2 pixel border
    // and stays unpainted.
    EXPECT_GT(at(image, 0, 15).red(), 200);
    EXPECT_GT(at(image, 39, 15).blue(), 200);
    EXPECT_EQ(at(image, 20, 15).alpha(), 0);
}

TEST(DecorationPaintTest, InterpolatingWithAPlainBorderKeepsItsColourAtBothEndsOfTheGradient) {
    const QColor c(0xFF33AA55);
    // Width 4 and radius 10 differ from both plain borders, so the width and radius checks below
    // cannot pass by taking the values from the wrong end.
    const GradientShapeBorder gradient{LinearGradient::of({Qt::red, Qt::blue}), 4, 10, BoxShape::rectangle};
    struct Case {
        const char* name;
        ShapeBorder plain;
        qreal radius;
    };
    const Case cases[] = {
        {"rounded rectangle", RoundedRectangleBorder{BorderSide{c, 2}, 8}, 8},
        {"four equal sides", SideBorder::all(BorderSide{c, 2}), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Places the plain border first with t = 0, then second with t = 1. Both results sit
        // exactly at the plain end, which checks the conversion in either argument position.
        for (auto [a, b, t] : {std::tuple{k.plain, ShapeBorder(gradient), 0.0},
                               std::tuple{ShapeBorder(gradient), k.plain, 1.0}}) {
            const ShapeBorder mixed = GradientShapeBorder::lerp(a, b, t);
            // Points into `mixed`, which has to stay alive while g is used. Even at the plain end
            // the result must hold the gradient type, with the plain colour at both of its stops.
            const auto* g = std::get_if<GradientShapeBorder>(&mixed);
            ASSERT_TRUE(g);
            EXPECT_EQ(g->gradient.colorAt(0), c);
            EXPECT_EQ(g->gradient.colorAt(1), c);
            EXPECT_EQ(g->width, 2);
            EXPECT_EQ(g->radius, k.radius);
            const QImage image = paintOn({40, 30}, [&](QPainter& p) { g->paint(p, QRectF(0, 0, 40, 30)); });
            EXPECT_TRUE(near(at(image, 0, 15), c)) << str(at(image, 0, 15));
            EXPECT_TRUE(near(at(image, 39, 15), c)) << str(at(image, 39, 15));
        }
    }
    // Unequal sides have no gradient counterpart: the nearer end is taken.
    SideBorder uneven = SideBorder::all(BorderSide{c, 2});
    // The left side is now 5 wide and the others 2, which a gradient border with its single width
    // cannot express.
    uneven.left.width = 5;
    EXPECT_FALSE(GradientShapeBorder::from(uneven));
    EXPECT_TRUE(std::holds_alternative<SideBorder>(GradientShapeBorder::lerp(uneven, gradient, 0.4)));
    // Exactly halfway counts as the second border's side; 0.4 above still returns the first
    // unchanged in type.
    EXPECT_TRUE(std::holds_alternative<GradientShapeBorder>(GradientShapeBorder::lerp(uneven, gradient, 0.5)));
}

TEST(DecorationPaintTest, InterpolationTakesTheSecondsImageAndShapeFromTheMiddle) {
    // The picture is opaque and as large as the 40 × 40 box, so the centre pixel tells which image
    // was drawn.
    auto picture = [](QColor color) {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(color);
        return image;
    };
    BoxDecorationWithInsetShadow a;
    a.image = picture(Qt::red);
    a.shape = BoxShape::rectangle;
    BoxDecorationWithInsetShadow b;
    b.image = picture(Qt::blue);
    b.shape = BoxShape::circle;
    struct Case {
        qreal t;
        bool second;
    };
    // 0.49 and 0.5 pin the switch to the midpoint. The pure colours expected below also rule out a
    // cross-fade of the two images.
    for (const Case& c : {Case{0.0, false}, Case{0.49, false}, Case{0.5, true}, Case{1.0, true}}) {
        SCOPED_TRACE(c.t);
        const BoxDecorationWithInsetShadow mixed = BoxDecorationWithInsetShadow::lerp(a, b, c.t);
        EXPECT_EQ(mixed.shape, c.second ? BoxShape::circle : BoxShape::rectangle);
        const QImage image = paintDecoration(mixed, {40, 40});
        EXPECT_EQ(at(image, 20, 20), c.second ? QColor(Qt::blue) : QColor(Qt::red));
        EXPECT_EQ(at(image, 1, 1).alpha(), c.second ? 0 : 255);  // the circle leaves the corner
    }
}

// The two decorations differ in kind as well as in value: a has a plain colour, an equal-sided
// border and no shadows, b has a gradient, a gradient border and two shadows.
TEST(DecorationValueTest, InterpolationScalesAndEqualityAgreeWithHashing) {
    BoxDecorationWithInsetShadow a;
    a.color = QColor(0xFF1B2B47);
    a.borderRadius = 8;
    a.border = SideBorder::all(BorderSide{QColor(0xFF3E506D), 1});
    BoxDecorationWithInsetShadow b;
    b.gradient = LinearGradient::of({QColor::fromRgba(0x3315495F), QColor::fromRgba(0x330B3B34)});
    b.borderRadius = 8;
    b.border = app::GradientBoxBorder{LinearGradient::of({QColor::fromRgba(0x99218AF8), QColor::fromRgba(0x998EFC99)}), 1};
    b.shadows = {BoxInsetShadow(QColor::fromRgba(0x6672FFE3), {}, 8), BoxInsetShadow(QColor::fromRgba(0x6672FFE3), {}, 8)};

    // The ends must give back the inputs exactly, without leaving a converted border or zero-sized
    // shadows behind.
    EXPECT_EQ(BoxDecorationWithInsetShadow::lerp(a, b, 0), a);
    EXPECT_EQ(BoxDecorationWithInsetShadow::lerp(a, b, 1), b);
    const auto half = BoxDecorationWithInsetShadow::lerp(a, b, 0.5);
    ASSERT_EQ(half.shadows.size(), 2);
    EXPECT_EQ(half.shadows[0].blurRadius, 4);  // surplus shadows grow in from nothing
    EXPECT_EQ(half.borderRadius, 8);
    // A plain border and a gradient border meet as a gradient border. Both are 1 wide, so the
    // width stays 1.
    const auto* border = std::get_if<app::GradientBoxBorder>(&half.border);
    ASSERT_TRUE(border);
    EXPECT_EQ(border->width, 1);

    const auto faded = b.scaled(0.5);
    EXPECT_EQ(faded.borderRadius, 4);
    // 0x33 is 51, and half of it, 25.5, rounds to 26. Scaling fades the gradient through its
    // alpha, while the shadow below shrinks its blur from 8 to 4 and keeps its colour.
    EXPECT_EQ(faded.gradient->stops[0].second.alpha(), qRound(0x33 * 0.5));
    EXPECT_EQ(faded.shadows[0].blurRadius, 4);
    EXPECT_EQ(faded.shadows[0].color, QColor::fromRgba(0x6672FFE3));

    BoxDecorationWithInsetShadow copy = b;
    EXPECT_EQ(copy, b);
    EXPECT_EQ(qHash(copy), qHash(b));
    // Changes one field of the second shadow, so equality has to look beyond the first list entry.
    // Nothing is claimed about the hashes here, as unequal values may share one.
    copy.shadows[1].offset = {0, 1};
    EXPECT_NE(copy, b);

    // Shape borders compare without their shape, and hash alike.
    const GradientShapeBorder rect{LinearGradient::of({Qt::red, Qt::blue}), 2, 4, BoxShape::rectangle};
    GradientShapeBorder circle = rect;
    circle.shape = BoxShape::circle;
    EXPECT_EQ(rect, circle);
    // Required by the equality above: values that compare equal must hash equal, or hash
    // containers would treat them as different keys. Adding the shape to one of the two means
    // adding it to the other.
    EXPECT_EQ(qHash(rect), qHash(circle));
}

TEST(BlurTest, SpreadsAnEdgeSymmetricallyAndKeepsTheImageSize) {
    for (qreal sigma : {2.0, 40.0}) {
        SCOPED_TRACE(sigma);
        // An edge at x = 500, far from the image's other edges.
        QImage image(1000, 1000, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The painter is a temporary that ends with this statement, so the image is no longer
        // being painted on when it is blurred in place.
        QPainter(&image).fillRect(QRect(500, 0, 500, 1000), Qt::white);
        app::kit::boxBlur(image, sigma);
        EXPECT_EQ(image.size(), QSize(1000, 1000));
        auto alpha = [&](qreal x) { return qAlpha(image.pixel(int(x), 500)); };
        // A Gaussian's integral at the pixel's centre.
        auto ideal = [&](qreal x) { return 255 * 0.5 * std::erfc(-(int(x) + 0.5 - 500) / (sigma * std::sqrt(2.0))); };
        // With sigma 2 the samples are x = 496, 498, 499, 500 and 502. The ideal alpha is about
        // 102 at 499 and 153 at 500, which add up to 255: the blurred edge is symmetric about the
        // line between these pixels.
        for (qreal x : {500 - 2 * sigma, 500 - sigma, 499.0, 500.0, 500 + sigma}) {
            EXPECT_NEAR(alpha(x), ideal(x), 12) << "at " << x;
        }
        // Four sigmas out, x = 492 or 340, the ideal is practically 0; the limit keeps the blur
        // from reaching much farther than a Gaussian.
        EXPECT_LT(alpha(500 - 4 * sigma), 6);
    }
}

TEST(DecoratedBoxTest, PaintsBetweenTheTwoDecorationsQmlDescribes) {
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // `from` is a plain JavaScript object and `to` a value made by KitPaint.decoration(), so one
    // box covers both ways of describing a decoration.
    component.setData(R"(
import QtQuick
import Velmora.App
DecoratedBox {
    width: 40; height: 30
    from: ({ color: "#FFFF0000", borderRadius: 4 })
    to: KitPaint.decoration({ color: "#FF0000FF", borderRadius: 4,
                              border: { width: 2, gradient: { colors: ["#FF00FF00", "#FF00FF00"] } } })
    t: 0.5
}
)",
                      QUrl(QStringLiteral("qrc:/paint_decoration_test/Box.qml")));
    // Declared after the engine and the component, so the object is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* box = qobject_cast<app::DecoratedBox*>(object.get());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->acceptedMouseButtons(), Qt::NoButton);
    const QImage image = paintOn({40, 30}, [&](QPainter& p) { box->paint(&p); });
    // Halfway between red (255, 0, 0) and blue (0, 0, 255) is 127.5 in both channels, hence 128
    // with a tolerance of 3.
    EXPECT_TRUE(near(at(image, 20, 15), QColor(128, 0, 128), 3)) << str(at(image, 20, 15));
    EXPECT_GT(at(image, 20, 0).green(), 60);  // the border grows in
    box->setT(1);
    EXPECT_EQ(box->current(), *app::DecoratedBox::decorationOf(box->to()));
    box->setTo(QVariant());
    // t is still 1, so this is not the start of an interpolation: without a valid `to` the box
    // shows `from` alone.
    EXPECT_EQ(box->current().color, QColor(Qt::red));

    // A huge box keeps a bounded texture and its blurred shadows bounded
    // images; painted scaled down it still fills.
    box->setFrom(QVariant::fromValue(BoxDecorationWithInsetShadow{
        QColor(Qt::white), {}, {}, 8, {BoxInsetShadow(QColor(0xFF000000), {6, 0}, 40, 10)}, {}, BoxShape::rectangle}));
    box->setSize({30000, 20000});
    EXPECT_LE(box->textureSize().width(), app::kit::kMaxTextureSide);
    const QImage huge = paintOn({300, 200}, [&](QPainter& p) {
        // Maps the 30000 × 20000 box onto the 300 × 200 image, so pixel (150, 100) is the box's
        // centre. That is thousands of units from the edges, far beyond a shadow with offset 6,
        // blur 40 and spread 10, and must stay pure white.
        p.scale(0.01, 0.01);
        box->paint(&p);
    });
    EXPECT_EQ(at(huge, 150, 100), QColor(Qt::white));
}

}  // namespace
