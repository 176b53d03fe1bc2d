/*
 * Paints, blends and parses box decorations. paint() works from back to front: outer shadows, then
 * the gradient or colour, the image, the inset shadows and last the border. Blurred shapes go
 * through fillBlurred(), which draws them into an image of their own, blurs that with
 * kit::boxBlur() and draws it back in the painter's units. lerp() and scaled() build new
 * decorations and share lerpBorder() for the border, while fromVariantMap() builds one from
 * loosely typed values, with fallbacks for what is absent.
 */
#include "feature/components/kit/paint/box_decoration.h"

#include <QFile>
#include <QHashFunctions>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <cmath>

#include "feature/components/kit/paint/blur.h"

namespace app {

namespace {

// The largest side of the image a blurred shape is drawn into; beyond it the
// shape is drawn at a lower resolution (a blur hides it).
constexpr int kMaxBlurImageSide = 2048;

std::optional<qreal> lerpRadius(std::optional<qreal> a, std::optional<qreal> b, qreal t) {
    // Two missing radii stay missing; when just one is missing it counts as 0, so the corner grows
    // from or shrinks to a square one.
    if (!a && !b) return std::nullopt;
    return lerpReal(a.value_or(0), b.value_or(0), t);
}

// The decoration's shape over r: a circle of half the shortest side at its
// centre, else r rounded by radius.
QPainterPath decorationPath(const QRectF& r, BoxShape shape, qreal radius) {
    if (shape == BoxShape::circle) {
        // A 100 × 60 rectangle at the origin gives a 60 × 60 square that starts at x 20 and y 0.
        const qreal side = std::min(r.width(), r.height());
        return shapePath(QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side),
                         BoxShape::circle, 0);
    }
    return shapePath(r, BoxShape::rectangle, radius);
}

void fillBlurred(QPainter& painter, const QPainterPath& path, const QColor& color, qreal sigma,
                 const QPainterPath* clip) {
    if (path.isEmpty() || color.alpha() == 0) return;
    // Without blur or clip the path is filled directly, which keeps its edges sharp and saves the
    // image.
    if (sigma <= 0 && !clip) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, color);
        painter.restore();
        return;
    }
    // Room for the blur to spread, since boxBlur() cuts off at the image's edges: sigma 4 adds 12
    // on each side.
    const qreal margin = 3 * std::max<qreal>(0, sigma);
    QRectF bounds = path.boundingRect().adjusted(-margin, -margin, margin, margin);
    if (clip) bounds = bounds.intersected(clip->boundingRect());
    if (bounds.isEmpty()) return;
    const QTransform device = painter.deviceTransform();
    // The mean scale from painter units to device pixels: a transform that doubles both axes has
    // determinant 4 and gives 2. The image then has about the resolution of the screen.
    qreal scale = std::sqrt(std::abs(device.determinant()));
    // Written as a negation so that NaN falls back to 1 as well as zero.
    if (!(scale > 0)) scale = 1;
    // Bounds 4096 wide at scale 1 are drawn at 0.5, into 2048 pixels. Sigma is multiplied by the
    // same scale below, so the blur keeps its size in painter units.
    scale = std::min(scale, kMaxBlurImageSide / std::max(bounds.width(), bounds.height()));
    const QSize size(std::max(1, int(std::ceil(bounds.width() * scale))),
                     std::max(1, int(std::ceil(bounds.height() * scale))));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The block ends this painter before boxBlur() works on the image's pixels and may replace
        // them.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-bounds.topLeft());
        p.fillPath(path, color);
    }
    kit::boxBlur(image, sigma * scale);
    if (clip) {
        // Keeps what lies inside the clip, with smooth edges.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        p.translate(-bounds.topLeft());
        QPainterPath outside;
        // DestinationOut erases what is painted, so the fill covers the area outside the clip. The
        // extra unit on each side lets it reach past the image's border, and black counts just for
        // its full opacity.
        outside.addRect(bounds.adjusted(-1, -1, 1, 1));
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(outside.subtracted(*clip), Qt::black);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(bounds, image);
    painter.restore();
}

void paintInsetShadow(QPainter& painter, const BoxShadow& s, const QRectF& rect, BoxShape shape,
                      std::optional<qreal> borderRadius) {
    QRectF shapeRect = rect;
    if (shape == BoxShape::circle) {
        const qreal side = std::min(rect.width(), rect.height());
        shapeRect = QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    }
    // A circle's radius is the square's side: the path clamps it to a circle.
    const qreal radius =
        borderRadius ? *borderRadius : (shape == BoxShape::circle ? shapeRect.width() : 0);
    const QPainterPath clip = shapePath(shapeRect, BoxShape::rectangle, radius);
    const qreal spread = s.spreadRadius;
    // A positive spread shrinks the hole and so thickens the shadow: a 40-wide shape with spread 5
    // leaves a hole 30 wide. A negative spread makes the hole larger than the shape.
    const QRectF hole = shapeRect.adjusted(spread, spread, -spread, -spread);
    const bool holeEmpty = hole.left() >= hole.right() || hole.top() >= hole.bottom();
    if (holeEmpty) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(clip, s.color);
        painter.restore();
    }
    const qreal grow = std::max<qreal>(0, s.blurRadius) + (spread < 0 ? -spread : 0);
    QRectF outer = shapeRect.adjusted(-grow, -grow, grow, grow);
    // United with its own moved copy, so that the hole, which moves by the same offset, lies
    // inside it; the odd-even fill then leaves the hole open.
    outer = outer.united(outer.translated(s.offset));
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(outer);
    if (!holeEmpty) path.addPath(shapePath(hole.translated(s.offset), BoxShape::rectangle, radius));
    fillBlurred(painter, path, s.color, BoxShadow::sigmaOf(s.blurRadius), &clip);
}

QColor colorOf(const QVariant& v) {
    // An invalid colour means "not given" to the callers, which then choose their own fallback.
    if (!v.isValid() || v.isNull()) return {};
    if (v.typeId() == QMetaType::QColor) return v.value<QColor>();
    if (v.typeId() == QMetaType::QString) return QColor::fromString(v.toString());
    bool ok = false;
    const double number = v.toDouble(&ok);
    // A number is read as ARGB with its alpha: 2164195328 is 0x80FF0000, a half-transparent red.
    // 0x00FF0000 would be fully transparent.
    if (ok && number >= 0 && number <= 4294967295.0) return QColor::fromRgba(QRgb(quint32(number)));
    return v.value<QColor>();
}

std::optional<QPointF> pointOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QPointF || v.typeId() == QMetaType::QPoint) return v.toPointF();
    // A list of two values is taken as x and y; another length gives none, so the caller's default
    // applies.
    const QVariantList list = v.toList();
    if (list.size() == 2) return QPointF(list[0].toDouble(), list[1].toDouble());
    return std::nullopt;
}

std::optional<qreal> realOf(const QVariant& v) {
    bool ok = false;
    const qreal r = v.toDouble(&ok);
    // Infinity and NaN count as missing, which keeps them out of the geometry.
    return ok && std::isfinite(r) ? std::optional<qreal>(r) : std::nullopt;
}

std::optional<LinearGradient> gradientOf(const QVariant& v) {
    const QVariantMap m = v.toMap();
    const QVariantList colors = m.value(QStringLiteral("colors")).toList();
    // A gradient without colours is no gradient, and the caller falls back to a plain colour.
    if (colors.isEmpty()) return std::nullopt;
    QList<QColor> list;
    for (const QVariant& c : colors) list.append(colorOf(c));
    LinearGradient g = LinearGradient::of(list, pointOf(m.value(QStringLiteral("begin"))).value_or(QPointF(-1, 0)),
                                          pointOf(m.value(QStringLiteral("end"))).value_or(QPointF(1, 0)));
    const QVariantList stops = m.value(QStringLiteral("stops")).toList();
    // Stops are used only when there is one for each colour; otherwise the ones made by
    // LinearGradient::of() stay.
    if (stops.size() == list.size()) {
        for (qsizetype i = 0; i < stops.size(); ++i) g.stops[i].first = std::clamp<qreal>(stops[i].toDouble(), 0, 1);
    }
    g.rotationDegrees = realOf(m.value(QStringLiteral("rotation"))).value_or(0);
    return g;
}

QImage imageOf(const QVariant& v) {
    QString path = v.toString();
    if (path.isEmpty()) return {};
    const QUrl url(path);
    // QImage reads resource paths, not qrc URLs: "qrc:/a.png" becomes ":/a.png". A file URL
    // becomes its local path, and other text is used as a path unchanged.
    if (url.scheme() == QLatin1String("qrc")) path = QLatin1Char(':') + url.path();
    else if (url.isLocalFile()) path = url.toLocalFile();
    QImage image(path);
    if (image.isNull()) qWarning().noquote() << "Decoration image could not be read:" << v.toString();
    return image;
}

}  // namespace

void fillBlurredPath(QPainter& painter, const QPainterPath& path, const QColor& color, qreal sigma) {
    fillBlurred(painter, path, color, sigma, nullptr);
}

BoxBorder lerpBorder(const BoxBorder& a, const BoxBorder& b, qreal t) {
    // The ends return the borders themselves, so at 0 and 1 the kind of border is not converted.
    if (t <= 0) return a;
    if (t >= 1) return b;
    auto gradientOfBorder = [](const BoxBorder& x) -> std::optional<GradientBoxBorder> {
        if (const auto* g = std::get_if<GradientBoxBorder>(&x)) return *g;
        // A border with four equal sides can be written as a gradient of one colour repeated,
        // which lets it blend with a gradient border. A side that is none becomes transparent.
        if (const auto* s = std::get_if<SideBorder>(&x); s && s->uniform()) {
            const QColor c = s->top.none ? QColor(0, 0, 0, 0) : s->top.color;
            return GradientBoxBorder{LinearGradient::of({c, c}), s->top.effectiveWidth()};
        }
        return std::nullopt;
    };
    const bool aNone = std::holds_alternative<std::monostate>(a);
    const bool bNone = std::holds_alternative<std::monostate>(b);
    if (aNone && bNone) return {};
    const auto* sa = std::get_if<SideBorder>(&a);
    const auto* sb = std::get_if<SideBorder>(&b);
    if ((sa || aNone) && (sb || bNone)) {
        // Two missing borders have returned above, so at least one side is present when the result
        // is dereferenced.
        return *SideBorder::lerp(sa ? std::optional(*sa) : std::nullopt, sb ? std::optional(*sb) : std::nullopt, t);
    }
    const auto ga = gradientOfBorder(a);
    const auto gb = gradientOfBorder(b);
    if ((ga || aNone) && (gb || bNone)) return *GradientBoxBorder::lerp(ga, gb, t);
    // Unequal sides have no gradient form, so against a gradient border the result switches
    // halfway instead of blending.
    return t < 0.5 ? a : b;
}

QMarginsF borderDimensions(const BoxBorder& border) {
    if (const auto* s = std::get_if<SideBorder>(&border)) return s->dimensions();
    if (const auto* g = std::get_if<GradientBoxBorder>(&border)) return g->dimensions();
    return {};
}

void BoxDecorationWithInsetShadow::paint(QPainter& painter, const QRectF& rect) const {
    // Also turns away NaN sizes, for which a plain <= 0 test would be false.
    if (!(rect.width() > 0) || !(rect.height() > 0)) return;
    const qreal radius = borderRadius.value_or(0);
    for (const BoxShadow& s : shadows) {
        if (s.inset) continue;
        // The radius grows with the spread: a 100-wide box with radius 8 and spread 4 casts a
        // shadow 108 wide with radius 12. A negative spread shrinks both, and the radius stops at
        // 0.
        const QRectF r = rect.translated(s.offset).adjusted(-s.spreadRadius, -s.spreadRadius, s.spreadRadius,
                                                            s.spreadRadius);
        if (r.width() <= 0 || r.height() <= 0) continue;
        fillBlurredPath(painter, decorationPath(r, shape, std::max<qreal>(0, radius + s.spreadRadius)), s.color,
                        BoxShadow::sigmaOf(s.blurRadius));
    }
    const QPainterPath body = decorationPath(rect, shape, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A gradient takes precedence; the colour is painted only without one.
    if (gradient) {
        painter.fillPath(body, QBrush(gradient->at(rect)));
    } else if (color.isValid() && color.alpha() > 0) {
        painter.fillPath(body, color);
    }
    if (!image.isNull()) {
        painter.setClipPath(body, Qt::IntersectClip);
        QSizeF size = image.size();
        // The image is shrunk to fit but not enlarged: 200 × 100 in a 100 × 100 box is drawn 100 ×
        // 50 and centred, while 40 × 40 keeps its size.
        if (size.width() > rect.width() || size.height() > rect.height()) {
            size.scale(rect.size(), Qt::KeepAspectRatio);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                                 size.width(), size.height()),
                          image);
    }
    // Also removes the image's clip, which would otherwise cut into the border painted below.
    painter.restore();
    for (const BoxShadow& s : shadows) {
        if (s.inset) paintInsetShadow(painter, s, rect, shape, borderRadius);
    }
    if (const auto* g = std::get_if<GradientBoxBorder>(&border)) {
        g->paint(painter, rect, shape, borderRadius);
    } else if (const auto* s = std::get_if<SideBorder>(&border)) {
        s->paint(painter, rect, shape, borderRadius);
    }
}

BoxDecorationWithInsetShadow BoxDecorationWithInsetShadow::scaled(qreal f) const {
    BoxDecorationWithInsetShadow d = *this;
    if (color.isValid()) d.color = scaleOpacity(color, f);
    // Blended from no border, so a factor of 0 gives none and 1 gives the border as it is. Image
    // and shape were copied with the decoration and stay unchanged.
    d.border = lerpBorder(BoxBorder{}, border, f);
    if (borderRadius) d.borderRadius = *borderRadius * f;
    d.shadows.clear();
    for (const BoxShadow& s : shadows) d.shadows.append(s.scaled(f));
    if (gradient) d.gradient = gradient->scaled(f);
    return d;
}

BoxDecorationWithInsetShadow BoxDecorationWithInsetShadow::lerp(const BoxDecorationWithInsetShadow& a,
                                                                const BoxDecorationWithInsetShadow& b, qreal t) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    BoxDecorationWithInsetShadow d;
    // Left invalid when neither side has a colour, so that paint() still fills nothing.
    if (a.color.isValid() || b.color.isValid()) d.color = lerpColor(a.color, b.color, t);
    // An image and a shape cannot be blended, so they switch at the middle: at 0.4 they are a's,
    // at 0.5 they are b's.
    d.image = t < 0.5 ? a.image : b.image;
    d.shape = t < 0.5 ? a.shape : b.shape;
    d.border = lerpBorder(a.border, b.border, t);
    d.borderRadius = lerpRadius(a.borderRadius, b.borderRadius, t);
    d.shadows = BoxShadow::lerpList(a.shadows, b.shadows, t);
    d.gradient = LinearGradient::lerp(a.gradient, b.gradient, t);
    return d;
}

BoxDecorationWithInsetShadow BoxDecorationWithInsetShadow::fromVariantMap(const QVariantMap& m) {
    BoxDecorationWithInsetShadow d;
    d.color = colorOf(m.value(QStringLiteral("color")));
    d.gradient = gradientOf(m.value(QStringLiteral("gradient")));
    d.borderRadius = realOf(m.value(QStringLiteral("borderRadius")));
    d.shape = m.value(QStringLiteral("shape")).toString() == QLatin1String("circle") ? BoxShape::circle
                                                                                       : BoxShape::rectangle;
    d.image = imageOf(m.value(QStringLiteral("image")));
    const QVariantMap border = m.value(QStringLiteral("border")).toMap();
    if (!border.isEmpty()) {
        // The width defaults to 1 for both kinds of border. A gradient is preferred to a colour,
        // and with neither the border is opaque black.
        const qreal width = realOf(border.value(QStringLiteral("width"))).value_or(1);
        if (auto g = gradientOf(border.value(QStringLiteral("gradient")))) {
            d.border = GradientBoxBorder{*g, width};
        } else {
            const QColor c = colorOf(border.value(QStringLiteral("color")));
            d.border = SideBorder::all(BorderSide{c.isValid() ? c : QColor(0xFF000000), width, false});
        }
    }
    for (const QVariant& v : m.value(QStringLiteral("shadows")).toList()) {
        const QVariantMap s = v.toMap();
        BoxShadow shadow;
        const QColor c = colorOf(s.value(QStringLiteral("color")));
        // Without a readable colour the shadow keeps BoxShadow's own default.
        if (c.isValid()) shadow.color = c;
        shadow.offset = pointOf(s.value(QStringLiteral("offset"))).value_or(QPointF());
        // A negative blur becomes 0, while a negative spread is kept because it shrinks the
        // shadow.
        shadow.blurRadius = std::max<qreal>(0, realOf(s.value(QStringLiteral("blur"))).value_or(0));
        shadow.spreadRadius = realOf(s.value(QStringLiteral("spread"))).value_or(0);
        shadow.inset = s.value(QStringLiteral("inset")).toBool();
        d.shadows.append(shadow);
    }
    return d;
}

bool operator==(const BoxDecorationWithInsetShadow& a, const BoxDecorationWithInsetShadow& b) {
    return a.color == b.color && a.image == b.image && a.border == b.border && a.borderRadius == b.borderRadius &&
           a.shadows == b.shadows && a.gradient == b.gradient && a.shape == b.shape;
}

size_t qHash(const BoxDecorationWithInsetShadow& d, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, d.color.isValid() ? d.color.rgba() : 0u);
    // Hashes the image's whole pixel buffer, so the cost grows with the size of the image.
    if (!d.image.isNull()) seed = qHashBits(d.image.constBits(), size_t(d.image.sizeInBytes()), seed);
    if (const auto* s = std::get_if<SideBorder>(&d.border)) seed = qHash(*s, seed);
    if (const auto* g = std::get_if<GradientBoxBorder>(&d.border)) seed = qHash(*g, seed);
    // A missing radius feeds -1, which keeps it apart from a radius of 0, as operator== does.
    seed = combine(seed, d.borderRadius.value_or(-1));
    for (const BoxShadow& s : d.shadows) seed = qHash(s, seed);
    if (d.gradient) seed = qHash(*d.gradient, seed);
    return combine(seed, int(d.shape));
}

}  // namespace app
