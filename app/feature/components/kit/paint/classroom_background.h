#pragma once
// The classroom's background: a dark blue base, a faint diagonal gradient
// and four large blurred, rotated colour patches laid out on a 1532 × 922.5
// reference canvas that covers the area (scaled to the larger ratio, centred,
// overflow cut off).
//
// The whole background is rendered at a reduced scale (the patches' blurs
// hide it; the base is flat) and cached per size in a process-wide cache bounded in bytes: a size renders
// once, whatever the number of items or paints; a repaint comes only with a
// new size. The rendered image is small whatever the canvas (its size is
// bounded by the reference canvas at the reduced scale), so huge windows
// allocate nothing large.
//
// QML: ClassroomBackground.qml (this canvas plus the child content) and
// BackgroundDecorationView.qml / ClassroomMemberLeftScrim.qml (the scrim).
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

#include "feature/components/kit/paint/painted_item.h"

class QPainter;

namespace app {

struct ClassroomBackgroundLayer {
    QRectF fraction;                  // left, top, width, height of the reference canvas
    QColor color;                     // fill, or the gradient's first colour
    std::optional<QColor> gradientTo;  // from the rect's left centre to its centre
    qreal angleDegrees = 0;
    qreal blur = 0;
};

class ClassroomBackgroundDecor {
public:
    static constexpr qreal kReferenceWidth = 1532;
    static constexpr qreal kReferenceHeight = 922.5;
    static const std::array<ClassroomBackgroundLayer, 4>& layers();

    struct Geometry {
        qreal scale = 0;  // max(W / 1532, H / 922.5)
        QPointF origin;   // where the reference canvas's top left lands
        std::array<QRectF, 4> rects;  // each layer's unrotated rect, canvas coordinates
    };
    static Geometry geometry(const QSizeF& canvas);

    // Paints the background (base, gradient, patches) over (0, 0, canvas)
    // from the cache; nothing for an empty canvas.
    static void paint(QPainter& painter, const QSizeF& canvas);
    // The cached rendering for a canvas size (rendered on first use); a null
    // image for an empty size. The opaque image covers the canvas at a reduced
    // scale.
    static QImage cached(const QSize& canvas);
    // Renderings made so far in this process (each size once while cached).
    static int renderCount();
    // Empties the cache (tests).
    static void clearCache();

private:
    static QImage render(const QSize& canvas);
    // The opaque base colour and the faint diagonal gradient over it.
    static void paintBase(QPainter& painter, const QSizeF& size);
};

// The painted part of ClassroomBackground (ClassroomBackgroundDecor::paint).
class ClassroomBackgroundCanvas : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ClassroomBackgroundCanvas(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    static void paintBackground(QPainter& painter, const QSizeF& size);
};

// The painted part of BackgroundDecorationView: a translucent dark fill and a
// centred radial vignette (clear inside 52.88 % of 0.8 × the shorter side,
// darkening to the edge of that radius and beyond).
class BackgroundScrimCanvas : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit BackgroundScrimCanvas(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    static void paintScrim(QPainter& painter, const QSizeF& size);
};

}  // namespace app
