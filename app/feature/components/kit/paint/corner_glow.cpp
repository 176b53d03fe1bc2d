/*
 * Fills two ovals with radial gradients, each the size of the box and pushed diagonally off it.
 * paint() works back from the item's size to the box inside it and hands that to paintGlows(),
 * which needs only a painter and a box and restores the painter's state afterwards.
 */
#include "feature/components/kit/paint/corner_glow.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace app {

namespace {

// A radial gradient centred in rect, of radius 0.3357 × its shorter side,
// stretched to the rect's aspect, filling the rect's oval.
void paintGlow(QPainter& painter, const QRectF& rect, const QGradientStops& stops) {
    const qreal shorter = std::min(rect.width(), rect.height());
    if (!(shorter > 0)) return;
    QRadialGradient gradient(QPointF(0, 0), 0.3357 * shorter);
    gradient.setStops(stops);
    gradient.setSpread(QGradient::PadSpread);
    QBrush brush(gradient);
    QTransform stretch;
    stretch.translate(rect.center().x(), rect.center().y());
    stretch.scale(rect.width() / shorter, rect.height() / shorter);
    brush.setTransform(stretch);
    QPainterPath oval;
    oval.addEllipse(rect);
    painter.fillPath(oval, brush);
}

}  // namespace

CornerGlow::CornerGlow(QQuickItem* parent) : kit::PaintedItem(parent) {}

void CornerGlow::paint(QPainter* painter) {
    // The item is the box plus kSpill on both sides, so an item 180 wide gives 180 / 1.8 = 100 for
    // the box, starting at 40.
    const qreal span = 1 + 2 * kSpill;
    const QSizeF box(width() / span, height() / span);
    paintGlows(*painter, QRectF(QPointF(box.width() * kSpill, box.height() * kSpill), box));
}

void CornerGlow::paintGlows(QPainter& painter, const QRectF& box) {
    if (!(box.width() > 0) || !(box.height() > 0)) return;
    const qreal w = box.width();
    const qreal h = box.height();
    // These shifts must agree with kSpill: a 100-wide box at 40 puts the ovals at 0..100 and
    // 80..180, which just fills the 180-wide item.
    const QRectF first = box.translated(-0.4 * w, -0.4 * h);
    const QRectF second = first.translated(0.8 * w, 0.8 * h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintGlow(painter, first, {{0, QColor::fromRgba(0x66088752)}, {1, QColor::fromRgba(0x00088387)}});
    paintGlow(painter, second,
              {{0, QColor::fromRgba(0x66083A87)}, {0.5, QColor::fromRgba(0x3311499F)}, {1, QColor::fromRgba(0x001A58B7)}});
    painter.restore();
}

}  // namespace app
