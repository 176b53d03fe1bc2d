/*
 * Handles gradients as values that don't depend on a rectangle's size and turns them into Qt's
 * form only in at(). lerp() uses colorAt() to read each gradient at the other's stops. colorAt()
 * in turn relies on ascending positions, which of() and lerp() both produce.
 */
#include "feature/components/kit/paint/linear_gradient.h"

#include <QHashFunctions>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace app {

qreal lerpReal(qreal a, qreal b, qreal t) { return a + (b - a) * t; }

QPointF lerpPoint(const QPointF& a, const QPointF& b, qreal t) { return a + (b - a) * t; }

QColor lerpColor(const QColor& a, const QColor& b, qreal t) {
    const QColor x = a.isValid() ? a.toRgb() : QColor(0, 0, 0, 0);
    const QColor y = b.isValid() ? b.toRgb() : QColor(0, 0, 0, 0);
    // Rounds to the nearest step, so 0 → 255 at t = 0.5 gives 128. The clamp matters when t lies
    // outside 0..1, because lerpReal() extrapolates.
    auto channel = [t](int p, int q) { return std::clamp(int(std::lround(lerpReal(p, q, t))), 0, 255); };
    return QColor(channel(x.red(), y.red()), channel(x.green(), y.green()), channel(x.blue(), y.blue()),
                  channel(x.alpha(), y.alpha()));
}

QColor scaleOpacity(const QColor& c, qreal factor) {
    QColor out = c.isValid() ? c.toRgb() : QColor(0, 0, 0, 0);
    out.setAlpha(std::clamp(int(std::lround(out.alpha() * factor)), 0, 255));
    return out;
}

LinearGradient LinearGradient::of(const QList<QColor>& colors, QPointF begin, QPointF end) {
    LinearGradient g;
    g.begin = begin;
    g.end = end;
    const qsizetype n = colors.size();
    // Three colours land at 0, 0.5 and 1. A single colour is put at 0, as n - 1 would divide by
    // zero.
    for (qsizetype i = 0; i < n; ++i) g.stops.append({n == 1 ? 0.0 : qreal(i) / qreal(n - 1), colors[i]});
    return g;
}

QLinearGradient LinearGradient::at(const QRectF& rect) const {
    const QPointF c = rect.center();
    // Alignment −1 maps to the left or top edge and 1 to the right or bottom: in a rect spanning x
    // = 0..200, −1 gives 0 and 1 gives 200.
    auto place = [&](QPointF a) { return QPointF(c.x() + a.x() * rect.width() / 2, c.y() + a.y() * rect.height() / 2); };
    QPointF from = place(begin);
    QPointF to = place(end);
    if (rotationDegrees != 0) {
        QTransform turn;
        // QTransform applies the last call first: centre to origin, turn, then back. The line
        // keeps its length, so in a 200 × 100 rect at the origin, 90° takes (0, 50) → (200, 50) to
        // (100, −50) → (100, 150).
        turn.translate(c.x(), c.y());
        turn.rotate(rotationDegrees);
        turn.translate(-c.x(), -c.y());
        from = turn.map(from);
        to = turn.map(to);
    }
    QLinearGradient g(from, to);
    // Without stops, Qt would fall back to a black-to-white gradient, so transparent ones are set
    // instead.
    g.setStops(stops.isEmpty() ? QGradientStops{{0, Qt::transparent}, {1, Qt::transparent}} : stops);
    g.setSpread(QGradient::PadSpread);
    return g;
}

QColor LinearGradient::colorAt(qreal position) const {
    if (stops.isEmpty()) return QColor(0, 0, 0, 0);
    if (position <= stops.first().first) return stops.first().second;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const auto& [p1, c1] = stops[i];
        // The first stop at or past the position closes the segment. Between stops at 0.3 and 1.0,
        // position 0.65 gives 0.35 / 0.7, halfway between the two colours.
        if (position <= p1) {
            const auto& [p0, c0] = stops[i - 1];
            return p1 <= p0 ? c1 : lerpColor(c0, c1, (position - p0) / (p1 - p0));
        }
    }
    return stops.last().second;
}

LinearGradient LinearGradient::scaled(qreal factor) const {
    LinearGradient g = *this;
    for (auto& stop : g.stops) stop.second = scaleOpacity(stop.second, factor);
    return g;
}

std::optional<LinearGradient> LinearGradient::lerp(const std::optional<LinearGradient>& a,
                                                   const std::optional<LinearGradient>& b, qreal t) {
    if (!a && !b) return std::nullopt;
    // A missing gradient changes only opacity: the other one keeps its line and positions, at a
    // quarter of its alpha for t = 0.25 when `a` is missing.
    if (!a) return b->scaled(t);
    if (!b) return a->scaled(1 - t);
    std::vector<qreal> positions;
    for (const auto& s : a->stops) positions.push_back(s.first);
    for (const auto& s : b->stops) positions.push_back(s.first);
    // unique() drops only neighbouring duplicates, so the sort has to come first. Stops at {0, 1}
    // and {0, 0.5, 1} merge into {0, 0.5, 1}.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    LinearGradient g;
    g.begin = lerpPoint(a->begin, b->begin, t);
    g.end = lerpPoint(a->end, b->end, t);
    g.rotationDegrees = lerpReal(a->rotationDegrees, b->rotationDegrees, t);
    for (qreal p : positions) g.stops.append({p, lerpColor(a->colorAt(p), b->colorAt(p), t)});
    return g;
}

bool operator==(const LinearGradient& a, const LinearGradient& b) {
    return a.begin == b.begin && a.end == b.end && a.stops == b.stops && a.rotationDegrees == b.rotationDegrees;
}

// Covers the fields operator== compares; hashing a field that equality ignores would let equal
// gradients hash differently.
size_t qHash(const LinearGradient& g, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, g.begin.x());
    seed = combine(seed, g.begin.y());
    seed = combine(seed, g.end.x());
    seed = combine(seed, g.end.y());
    seed = combine(seed, g.rotationDegrees);
    for (const auto& [p, c] : g.stops) {
        seed = combine(seed, p);
        seed = combine(seed, c.rgba());
    }
    return seed;
}

}  // namespace app
