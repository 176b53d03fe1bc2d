/*
 * Turns border values into strokes and bands, and blends one border into another. Uniform and
 * gradient borders are painted by strokeShape(), with a pen whose brush is either a plain colour
 * or a gradient laid over the full rect. The lerp functions on optional borders share one scheme:
 * a missing end is replaced by the other one scaled, so a border grows from nothing or shrinks to
 * it. Each hash reads the fields its type's equality compares, so equal values hash alike.
 */
#include "feature/components/kit/paint/gradient_borders.h"

#include <QHashFunctions>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace app {

namespace {

QPen strokeOf(const QBrush& brush, qreal width) {
    QPen pen(brush, width);
    // Qt's default bevel join would cut off the corners of a square-cornered border; a miter keeps
    // them sharp.
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Strokes the shape deflated by half the pen width, as the gradient borders
// and uniform plain borders do.
void strokeShape(QPainter& painter, const QRectF& rect, BoxShape shape, std::optional<qreal> radius, const QPen& pen) {
    const qreal w = pen.widthF();
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing);
    if (shape == BoxShape::circle) {
        // A true circle from the shorter side, even when the rect is not square: 100 × 60 with
        // width 4 gives r = 28, so the stroke's outer edge lies at 30.
        const qreal r = std::max<qreal>(0, (std::min(rect.width(), rect.height()) - w) / 2);
        painter.drawEllipse(rect.center(), r, r);
    } else {
        // A pen paints half its width on each side of the path, so the path is pulled in by w / 2
        // to keep the stroke inside the rect. With radius 8 and width 2 the path's radius is 7,
        // and the stroke runs from 8 at its outer edge to 6 at its inner one.
        const QRectF inner = rect.adjusted(w / 2, w / 2, -w / 2, -w / 2);
        if (radius && *radius > 0) {
            painter.drawPath(shapePath(inner, BoxShape::rectangle, std::max<qreal>(0, *radius - w / 2)));
        } else {
            painter.drawRect(inner);
        }
    }
    painter.restore();
}

BorderSide lerpSide(const BorderSide& a, const BorderSide& b, qreal t) {
    // At the ends the side is returned untouched, so a none side keeps its own colour and width
    // rather than the transparent, zero-width values blended below.
    if (t <= 0) return a;
    if (t >= 1) return b;
    // The result is none only if both sides are. From none to opaque red of width 4, t = 0.5 gives
    // width 2, alpha 128 and a red channel of 128, since the blend starts at transparent black.
    const bool none = a.none && b.none;
    return BorderSide{lerpColor(a.none ? QColor(0, 0, 0, 0) : a.color, b.none ? QColor(0, 0, 0, 0) : b.color, t),
                      std::max<qreal>(0, lerpReal(a.effectiveWidth(), b.effectiveWidth(), t)), none};
}

// Thins the side but leaves its colour alone, unlike the gradient borders, which also lose
// opacity. At t ≤ 0 the side becomes none.
BorderSide scaleSide(const BorderSide& s, qreal t) {
    return BorderSide{s.color, std::max<qreal>(0, s.width * t), s.none || t <= 0};
}

}  // namespace

QPainterPath shapePath(const QRectF& rect, BoxShape shape, qreal radius) {
    QPainterPath path;
    // innerPath() gets here when the border uses up the rect: 10 wide with a border of 6 leaves
    // −2, and the path stays empty.
    if (rect.width() <= 0 || rect.height() <= 0) return path;
    if (shape == BoxShape::circle) {
        path.addEllipse(rect);
        return path;
    }
    // Half the shorter side is the largest radius that fits, so 100 × 20 with radius 50 gets 10. A
    // negative radius becomes 0 and gives square corners.
    const qreal r = std::clamp<qreal>(radius, 0, std::min(rect.width(), rect.height()) / 2);
    if (r > 0) {
        path.addRoundedRect(rect, r, r);
    } else {
        path.addRect(rect);
    }
    return path;
}

// --- SideBorder ---

QMarginsF SideBorder::dimensions() const {
    return QMarginsF(left.effectiveWidth(), top.effectiveWidth(), right.effectiveWidth(), bottom.effectiveWidth());
}

void SideBorder::paint(QPainter& painter, const QRectF& rect, BoxShape shape, std::optional<qreal> radius) const {
    // Sides must match in colour, width and none to count as uniform; otherwise shape and radius
    // go unused.
    if (uniform()) {
        const qreal w = top.effectiveWidth();
        if (w > 0) strokeShape(painter, rect, shape, radius, strokeOf(top.color, w));
        return;
    }
    const QMarginsF m = dimensions();
    painter.save();
    painter.setPen(Qt::NoPen);
    // Top and bottom take the full width, corners included, and the side bands fit between them,
    // so translucent colours don't double up in the corners. In a rect 50 high with top 2 and
    // bottom 3, the side bands start 2 down and are 45 tall.
    painter.fillRect(QRectF(rect.left(), rect.top(), rect.width(), m.top()), top.color);
    painter.fillRect(QRectF(rect.left(), rect.bottom() - m.bottom(), rect.width(), m.bottom()), bottom.color);
    painter.fillRect(QRectF(rect.left(), rect.top() + m.top(), m.left(), rect.height() - m.top() - m.bottom()),
                     left.color);
    painter.fillRect(QRectF(rect.right() - m.right(), rect.top() + m.top(), m.right(),
                            rect.height() - m.top() - m.bottom()),
                     right.color);
    painter.restore();
}

SideBorder SideBorder::scaled(qreal t) const {
    return {scaleSide(top, t), scaleSide(right, t), scaleSide(bottom, t), scaleSide(left, t)};
}

std::optional<SideBorder> SideBorder::lerp(const std::optional<SideBorder>& a, const std::optional<SideBorder>& b,
                                           qreal t) {
    if (!a && !b) return std::nullopt;
    // With one end missing, at t = 0.25 a border of width 4 is 1 wide when it is appearing and 3
    // wide when it is leaving.
    if (!a) return b->scaled(t);
    if (!b) return a->scaled(1 - t);
    return SideBorder{lerpSide(a->top, b->top, t), lerpSide(a->right, b->right, t), lerpSide(a->bottom, b->bottom, t),
                      lerpSide(a->left, b->left, t)};
}

// --- RoundedRectangleBorder ---

void RoundedRectangleBorder::paint(QPainter& painter, const QRectF& rect) const {
    const qreal w = side.effectiveWidth();
    if (w > 0) strokeShape(painter, rect, BoxShape::rectangle, radius, strokeOf(side.color, w));
}

// --- GradientBoxBorder ---

QMarginsF GradientBoxBorder::dimensions() const {
    const qreal w = std::max<qreal>(0, width);
    return QMarginsF(w, w, w, w);
}

void GradientBoxBorder::paint(QPainter& painter, const QRectF& rect, BoxShape shape,
                              std::optional<qreal> radius) const {
    if (width <= 0 || rect.isEmpty()) return;
    strokeShape(painter, rect, shape, radius, strokeOf(QBrush(gradient.at(rect)), width));
}

GradientBoxBorder GradientBoxBorder::scaled(qreal t) const {
    // Opacity and width shrink together: at t = 0.5 an opaque stroke of width 2 becomes 1 wide at
    // alpha 128.
    return {gradient.scaled(t), std::max<qreal>(0, width * t)};
}

std::optional<GradientBoxBorder> GradientBoxBorder::lerp(const std::optional<GradientBoxBorder>& a,
                                                         const std::optional<GradientBoxBorder>& b, qreal t) {
    if (!a && !b) return std::nullopt;
    if (!a) return b->scaled(t);
    if (!b) return a->scaled(1 - t);
    // LinearGradient::lerp() is empty only when both its inputs are, so with two gradients it can
    // be dereferenced.
    return GradientBoxBorder{*LinearGradient::lerp(a->gradient, b->gradient, t),
                             std::max<qreal>(0, lerpReal(a->width, b->width, t))};
}

// --- GradientShapeBorder ---

QMarginsF GradientShapeBorder::dimensions() const {
    const qreal w = std::max<qreal>(0, width);
    return QMarginsF(w, w, w, w);
}

QPainterPath GradientShapeBorder::outerPath(const QRectF& rect) const { return shapePath(rect, shape, radius); }

QPainterPath GradientShapeBorder::innerPath(const QRectF& rect) const {
    const qreal w = std::max<qreal>(0, width);
    // Taking w off the radius keeps the inner corner concentric with the outer one: radius 8 and w
    // = 2 give 6. A border thicker than its radius has square inner corners.
    return shapePath(rect.adjusted(w, w, -w, -w), shape, std::max<qreal>(0, radius - w));
}

void GradientShapeBorder::paint(QPainter& painter, const QRectF& rect) const {
    if (width <= 0 || rect.isEmpty()) return;
    strokeShape(painter, rect, shape, radius, strokeOf(QBrush(gradient.at(rect)), width));
}

GradientShapeBorder GradientShapeBorder::scaled(qreal t) const {
    return {gradient.scaled(t), std::max<qreal>(0, width * t), radius * t, BoxShape::rectangle};
}

std::optional<GradientShapeBorder> GradientShapeBorder::lerp(const std::optional<GradientShapeBorder>& a,
                                                             const std::optional<GradientShapeBorder>& b, qreal t) {
    // operator== ignores the shape, so it is compared separately here. Matching borders are
    // returned as they are, which lets a circle stay a circle; the branches below yield
    // rectangles.
    if (a && b && *a == *b && a->shape == b->shape) return a;
    if (!a && !b) return std::nullopt;
    if (!a) return b->scaled(t);
    if (!b) return a->scaled(1 - t);
    return GradientShapeBorder{*LinearGradient::lerp(a->gradient, b->gradient, t),
                               std::max<qreal>(0, lerpReal(a->width, b->width, t)),
                               lerpReal(a->radius, b->radius, t), BoxShape::rectangle};
}

std::optional<GradientShapeBorder> GradientShapeBorder::from(const ShapeBorder& border) {
    if (const auto* g = std::get_if<GradientShapeBorder>(&border)) return *g;
    auto ofSide = [](const BorderSide& side, qreal radius) {
        const QColor c = side.none ? QColor(0, 0, 0, 0) : side.color;
        // Two equal stops make the gradient one flat colour. A none side turns transparent with
        // width 0, so blending from it grows the border out of nothing.
        return GradientShapeBorder{LinearGradient::of({c, c}), side.effectiveWidth(), radius, BoxShape::rectangle};
    };
    if (const auto* r = std::get_if<RoundedRectangleBorder>(&border)) return ofSide(r->side, r->radius);
    if (const auto* s = std::get_if<SideBorder>(&border); s && s->uniform()) return ofSide(s->top, 0);
    return std::nullopt;
}

ShapeBorder GradientShapeBorder::lerp(const ShapeBorder& a, const ShapeBorder& b, qreal t) {
    const auto x = from(a);
    const auto y = from(b);
    // Two plain borders that convert also come back as a gradient border, even at t = 0 or 1. A
    // SideBorder with unequal sides doesn't convert, and the result then jumps from a to b at t =
    // 0.5.
    if (x && y) return *lerp(x, y, t);
    return t < 0.5 ? a : b;
}

bool operator==(const GradientShapeBorder& a, const GradientShapeBorder& b) {
    return a.gradient == b.gradient && a.width == b.width && a.radius == b.radius;
}

// --- hashes ---

size_t qHash(const BorderSide& s, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, s.color.rgba());
    seed = combine(seed, s.width);
    return combine(seed, s.none);
}

size_t qHash(const SideBorder& b, size_t seed) {
    // Each side's hash seeds the next, so the position of a side counts as well as its value.
    for (const BorderSide* s : {&b.top, &b.right, &b.bottom, &b.left}) seed = qHash(*s, seed);
    return seed;
}

size_t qHash(const GradientBoxBorder& b, size_t seed) {
    QtPrivate::QHashCombine combine;
    return combine(qHash(b.gradient, seed), b.width);
}

size_t qHash(const GradientShapeBorder& b, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(qHash(b.gradient, seed), b.width);
    return combine(seed, b.radius);  // not the shape: see operator==
}

}  // namespace app
