/*
 * Interpolates, scales and hashes shadow values. Lists are blended pairwise through lerp, while a
 * shadow with no partner grows from or shrinks to zero geometry through scaled, keeping its
 * colour.
 */
#include "feature/components/kit/paint/box_inset_shadow.h"

#include <QHashFunctions>

#include <algorithm>

#include "feature/components/kit/paint/linear_gradient.h"

namespace app {

// The 0.5 applies only to a positive radius, so sigma jumps from 0 to just above 0.5; a radius of
// 10 gives about 6.27.
qreal BoxShadow::sigmaOf(qreal blurRadius) { return blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0; }

BoxShadow BoxShadow::scaled(qreal factor) const {
    return {color, offset * factor, blurRadius * factor, spreadRadius * factor, inset};
}

std::optional<BoxShadow> BoxShadow::lerp(const std::optional<BoxShadow>& a, const std::optional<BoxShadow>& b,
                                         qreal t) {
    if (!a && !b) return std::nullopt;
    if (!a) return b->scaled(t);
    if (!b) return a->scaled(1 - t);
    // The blur is held at 0 or above, whereas spread may be negative.
    return BoxShadow{lerpColor(a->color, b->color, t), lerpPoint(a->offset, b->offset, t),
                     std::max<qreal>(0, lerpReal(a->blurRadius, b->blurRadius, t)),
                     lerpReal(a->spreadRadius, b->spreadRadius, t), a->inset};
}

QList<BoxShadow> BoxShadow::lerpList(const QList<BoxShadow>& a, const QList<BoxShadow>& b, qreal t) {
    QList<BoxShadow> out;
    const qsizetype common = std::min(a.size(), b.size());
    // Both arguments hold a value here, so lerp never returns nullopt and the dereference is
    // valid.
    for (qsizetype i = 0; i < common; ++i) out.append(*lerp(a[i], b[i], t));
    // At most one of these two loops runs, as common is the shorter length.
    for (qsizetype i = common; i < a.size(); ++i) out.append(a[i].scaled(1 - t));
    for (qsizetype i = common; i < b.size(); ++i) out.append(b[i].scaled(t));
    return out;
}

size_t qHash(const BoxShadow& s, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, s.color.rgba());
    seed = combine(seed, s.offset.x());
    seed = combine(seed, s.offset.y());
    seed = combine(seed, s.blurRadius);
    seed = combine(seed, s.spreadRadius);
    return combine(seed, s.inset);
}

}  // namespace app
