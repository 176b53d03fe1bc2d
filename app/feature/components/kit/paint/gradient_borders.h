#pragma once
// Borders as values: plain sides, a rounded-rectangle border, and the two
// gradient borders whose stroke is a linear gradient laid over the whole
// rectangle being decorated (not the deflated one).
//
// Radii are uniform circular corners (every use in the kit has equal
// corners), so resolving them for the text direction changes nothing.
// Negative widths count as zero everywhere (insets and painting).
#include <QColor>
#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>

#include <cstddef>
#include <optional>
#include <variant>

#include "feature/components/kit/paint/linear_gradient.h"

class QPainter;

namespace app {

enum class BoxShape { rectangle, circle };

// One side of a plain border; a side of style none paints nothing and has
// no width.
struct BorderSide {
    QColor color = QColor(0xFF000000);
    qreal width = 1;
    bool none = false;

    qreal effectiveWidth() const { return none ? 0 : qMax<qreal>(0, width); }
    friend bool operator==(const BorderSide&, const BorderSide&) = default;
};

// A plain box border: four sides, each of one colour.
struct SideBorder {
    BorderSide top, right, bottom, left;

    static SideBorder all(BorderSide side) { return {side, side, side, side}; }
    bool uniform() const { return top == right && top == bottom && top == left; }
    QMarginsF dimensions() const;
    // Uniform sides follow the shape and radius; unequal sides are drawn as
    // bands along the rectangle's edges.
    void paint(QPainter& painter, const QRectF& rect, BoxShape shape, std::optional<qreal> radius) const;
    SideBorder scaled(qreal t) const;
    static std::optional<SideBorder> lerp(const std::optional<SideBorder>& a, const std::optional<SideBorder>& b,
                                          qreal t);
    friend bool operator==(const SideBorder&, const SideBorder&) = default;
};

// A rounded-rectangle outline of one side.
struct RoundedRectangleBorder {
    BorderSide side;
    qreal radius = 0;

    void paint(QPainter& painter, const QRectF& rect) const;
    friend bool operator==(const RoundedRectangleBorder&, const RoundedRectangleBorder&) = default;
};

struct GradientBoxBorder {
    LinearGradient gradient;
    qreal width = 1;

    // The width on every side.
    QMarginsF dimensions() const;
    // Circle: at the rect's centre, radius (shortest side − width) / 2 (never
    // below 0). Rectangle: the rect deflated by width / 2, rounded by radius
    // (less width / 2) when given.
    void paint(QPainter& painter, const QRectF& rect, BoxShape shape, std::optional<qreal> radius) const;
    GradientBoxBorder scaled(qreal t) const;
    static std::optional<GradientBoxBorder> lerp(const std::optional<GradientBoxBorder>& a,
                                                 const std::optional<GradientBoxBorder>& b, qreal t);
    friend bool operator==(const GradientBoxBorder&, const GradientBoxBorder&) = default;
};

struct GradientShapeBorder;
// The shape borders a GradientShapeBorder interpolates with.
using ShapeBorder = std::variant<GradientShapeBorder, RoundedRectangleBorder, SideBorder>;

struct GradientShapeBorder {
    LinearGradient gradient;
    qreal width = 1;
    qreal radius = 0;
    BoxShape shape = BoxShape::rectangle;

    // max(0, width) on every side.
    QMarginsF dimensions() const;
    // Circle: the oval of the rect; rectangle: the rect rounded by radius.
    QPainterPath outerPath(const QRectF& rect) const;
    // The outer path deflated by max(0, width).
    QPainterPath innerPath(const QRectF& rect) const;
    // Nothing when width ≤ 0.
    void paint(QPainter& painter, const QRectF& rect) const;
    // Gradient, width and radius scaled; the shape becomes a rectangle.
    GradientShapeBorder scaled(qreal t) const;
    static std::optional<GradientShapeBorder> lerp(const std::optional<GradientShapeBorder>& a,
                                                   const std::optional<GradientShapeBorder>& b, qreal t);
    // A rounded-rectangle border becomes a two-stop gradient of its side's
    // colour with its side's width and its radius; a plain border of four
    // equal sides the same with radius 0; anything else has no counterpart.
    static std::optional<GradientShapeBorder> from(const ShapeBorder& border);
    // Between any two shape borders: gradient borders when both convert, else
    // the first before the middle and the second from it.
    static ShapeBorder lerp(const ShapeBorder& a, const ShapeBorder& b, qreal t);

    // Shapes are not compared: two borders that differ only in shape are
    // equal (and hash alike).
    friend bool operator==(const GradientShapeBorder& a, const GradientShapeBorder& b);
    friend bool operator!=(const GradientShapeBorder& a, const GradientShapeBorder& b) { return !(a == b); }
};

size_t qHash(const BorderSide& s, size_t seed = 0);
size_t qHash(const SideBorder& b, size_t seed = 0);
size_t qHash(const GradientBoxBorder& b, size_t seed = 0);
size_t qHash(const GradientShapeBorder& b, size_t seed = 0);

// The rounded rectangle (or circle) a shape and radius make of a rect; the
// radius is clamped to half the shorter side.
QPainterPath shapePath(const QRectF& rect, BoxShape shape, qreal radius);

}  // namespace app
