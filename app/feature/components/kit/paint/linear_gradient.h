#pragma once
// A linear gradient laid over a rectangle, as a value: begin and end in
// alignment units (−1..1 across the rectangle, (0, 0) its centre), colour
// stops, and a rotation about the rectangle's centre. Interpolates, scales
// (opacity), compares and hashes; at() gives the QLinearGradient for a
// rectangle. Also the small interpolation helpers of the painting values.
#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPointF>
#include <QRectF>
#include <QtGlobal>

#include <cstddef>
#include <optional>

namespace app {

qreal lerpReal(qreal a, qreal b, qreal t);
QPointF lerpPoint(const QPointF& a, const QPointF& b, qreal t);
// Channel by channel on unpremultiplied ARGB; an invalid colour counts as
// transparent black.
QColor lerpColor(const QColor& a, const QColor& b, qreal t);
QColor scaleOpacity(const QColor& c, qreal factor);

struct LinearGradient {
    QPointF begin{-1, 0};  // centre left
    QPointF end{1, 0};     // centre right
    QGradientStops stops;  // positions 0..1, ascending
    qreal rotationDegrees = 0;

    // Evenly spread colours, begin → end.
    static LinearGradient of(const QList<QColor>& colors, QPointF begin = {-1, 0}, QPointF end = {1, 0});

    // The gradient in the coordinates of rect.
    QLinearGradient at(const QRectF& rect) const;
    // The colour at a position 0..1 along the gradient (pads beyond the ends).
    QColor colorAt(qreal position) const;

    LinearGradient scaled(qreal factor) const;
    // Stops of both sampled at the union of their positions; a missing side
    // is the other scaled from/to nothing.
    static std::optional<LinearGradient> lerp(const std::optional<LinearGradient>& a,
                                              const std::optional<LinearGradient>& b, qreal t);

    friend bool operator==(const LinearGradient& a, const LinearGradient& b);
    friend bool operator!=(const LinearGradient& a, const LinearGradient& b) { return !(a == b); }
};

size_t qHash(const LinearGradient& g, size_t seed = 0);

}  // namespace app
