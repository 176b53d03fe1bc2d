#pragma once
// Box shadows as values: a plain (outer) shadow and BoxInsetShadow, the one
// painted inside its box. A decoration's shadow list holds both kinds.
#include <QColor>
#include <QList>
#include <QPointF>

#include <cstddef>
#include <optional>

namespace app {

struct BoxShadow {
    QColor color = QColor(0xFF000000);
    QPointF offset;
    qreal blurRadius = 0;
    qreal spreadRadius = 0;
    bool inset = false;

    // The Gaussian sigma of a blur radius: blur × 0.57735 + 0.5, 0 without blur.
    static qreal sigmaOf(qreal blurRadius);

    // Offset, blur and spread scaled; the colour stays.
    BoxShadow scaled(qreal factor) const;
    // Colour, offset, blur and spread interpolated; the result is inset when
    // the first (or, without a first, the second) is.
    static std::optional<BoxShadow> lerp(const std::optional<BoxShadow>& a, const std::optional<BoxShadow>& b,
                                         qreal t);
    // Paired by position; surplus entries of the first list scaled by 1 − t,
    // of the second by t.
    static QList<BoxShadow> lerpList(const QList<BoxShadow>& a, const QList<BoxShadow>& b, qreal t);

    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// A shadow painted inside the box, on the side opposite its offset.
struct BoxInsetShadow : BoxShadow {
    BoxInsetShadow(QColor color, QPointF offset = {}, qreal blurRadius = 0, qreal spreadRadius = 0)
        : BoxShadow{color, offset, blurRadius, spreadRadius, true} {}
};

size_t qHash(const BoxShadow& s, size_t seed = 0);

}  // namespace app
