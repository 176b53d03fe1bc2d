#pragma once
// A box decoration whose shadow list may hold inner shadows (BoxInsetShadow):
// colour or gradient, image, border, corner radius, shadows and shape, as one
// value that paints on a QPainter, interpolates (DecoratedBox animates
// between two), scales, compares and hashes.
//
// Painting order on the rect: outer shadows, background (gradient, else
// colour), image (centred, scaled down to fit, inside the shape), inner
// shadows in list order (each clipped to the shape), border. Blurred shadows
// go through kit::boxBlur.
//
// From QML, build one with KitPaint.decoration({...}) (decorated_box.h).
#include <QColor>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QMetaType>
#include <QRectF>
#include <QVariantMap>

#include <cstddef>
#include <optional>
#include <variant>

#include "feature/components/kit/paint/box_inset_shadow.h"
#include "feature/components/kit/paint/gradient_borders.h"
#include "feature/components/kit/paint/linear_gradient.h"

class QPainter;

namespace app {

// A decoration's border: none, plain sides or a gradient.
using BoxBorder = std::variant<std::monostate, SideBorder, GradientBoxBorder>;

BoxBorder lerpBorder(const BoxBorder& a, const BoxBorder& b, qreal t);
QMarginsF borderDimensions(const BoxBorder& border);

class BoxDecorationWithInsetShadow {
    Q_GADGET

public:
    QColor color;  // invalid: no colour
    QImage image;
    BoxBorder border;
    std::optional<qreal> borderRadius;
    QList<BoxShadow> shadows;
    std::optional<LinearGradient> gradient;
    BoxShape shape = BoxShape::rectangle;

    // The border's insets.
    QMarginsF dimensions() const { return borderDimensions(border); }
    void paint(QPainter& painter, const QRectF& rect) const;

    // Colour opacity × f; border, radius and shadows scaled from nothing;
    // the gradient's colours' opacity × f; image and shape kept.
    BoxDecorationWithInsetShadow scaled(qreal f) const;
    // t = 0 → a, t = 1 → b; in between image and shape are the second's from
    // t = 0.5 on, the rest interpolated.
    static BoxDecorationWithInsetShadow lerp(const BoxDecorationWithInsetShadow& a,
                                             const BoxDecorationWithInsetShadow& b, qreal t);

    // Builds a decoration from a plain description (what QML passes):
    //   color: colour            gradient: {colors: [...], stops: [...],
    //   borderRadius: number                begin: [x, y], end: [x, y], rotation: degrees}
    //   shape: "rectangle" | "circle"   (begin/end in −1..1 units of the box)
    //   image: url or path of a picture
    //   border: {width, color}  or  {width, gradient: {...}}
    //   shadows: [{color, offset: [x, y], blur, spread, inset: bool}]
    // Unknown keys are ignored; malformed values count as absent.
    static BoxDecorationWithInsetShadow fromVariantMap(const QVariantMap& description);

    friend bool operator==(const BoxDecorationWithInsetShadow& a, const BoxDecorationWithInsetShadow& b);
    friend bool operator!=(const BoxDecorationWithInsetShadow& a, const BoxDecorationWithInsetShadow& b) {
        return !(a == b);
    }
};

size_t qHash(const BoxDecorationWithInsetShadow& d, size_t seed = 0);

// Fills path with color blurred by a Gaussian of sigma (in the painter's
// units), through kit::boxBlur; sigma ≤ 0 fills it sharp.
void fillBlurredPath(QPainter& painter, const QPainterPath& path, const QColor& color, qreal sigma);

}  // namespace app

Q_DECLARE_METATYPE(app::BoxDecorationWithInsetShadow)
