#include "feature/parts/classroom/prepare/clock/clock_card_left_clipper.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "feature/components/kit/paint/box_decoration.h"

namespace app {

QPainterPath clockCardLeftClipPath(QSizeF size) {
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal rx = w * 16 / 248;
    const qreal ry = h * 16 / 118;
    QPainterPath path;
    path.moveTo(0, ry);
    // Clockwise on the screen is a negative sweep.
    path.arcTo(QRectF(0, 0, 2 * rx, 2 * ry), 180, -90);
    path.lineTo(w, 0);
    path.lineTo(w * 221 / 248, h);
    path.lineTo(rx, h);
    path.arcTo(QRectF(0, h - 2 * ry, 2 * rx, 2 * ry), 270, -90);
    path.closeSubpath();
    return path;
}

ClockCardLeftGlow::ClockCardLeftGlow(QQuickItem* parent) : kit::PaintedItem(parent) {}

void ClockCardLeftGlow::paint(QPainter* painter) { paintGlow(*painter, QSizeF(width(), height())); }

void ClockCardLeftGlow::paintGlow(QPainter& painter, QSizeF size) {
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    const QPainterPath panel = clockCardLeftClipPath(size);
    const qreal sigma = BoxShadow::sigmaOf(kBlur);
    // The shadow: everything around the panel moved by the offset, far
    // enough out that the blur stays solid at the panel's edges.
    const qreal margin = 3 * sigma + std::abs(kOffset.x()) + std::abs(kOffset.y());
    QPainterPath shadow;
    shadow.setFillRule(Qt::OddEvenFill);
    shadow.addRect(QRectF(QPointF(), size).adjusted(-margin, -margin, margin, margin));
    shadow.addPath(panel.translated(kOffset));

    // Drawn on a layer at the device's resolution and cut to the panel with
    // smooth edges.
    qreal scale = std::sqrt(std::abs(painter.deviceTransform().determinant()));
    if (!(scale > 0)) scale = 1;
    QImage layer(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.scale(scale, scale);
        fillBlurredPath(p, shadow, QColor::fromRgba(kColor), sigma);
        // A composition touches only what is filled: clear all but the panel.
        QPainterPath outside;
        outside.addRect(QRectF(QPointF(), size).adjusted(-1, -1, 1, 1));
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.fillPath(outside.subtracted(panel), Qt::black);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(), size), layer);
    painter.restore();
}

}  // namespace app
