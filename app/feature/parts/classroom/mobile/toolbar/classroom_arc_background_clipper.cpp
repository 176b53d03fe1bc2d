/*
 * Shapes and paints a fill with an arched top edge: the setters repaint on a real change, and
 * paint() fills the clipper's path cut to the item's box.
 */
#include "feature/parts/classroom/mobile/toolbar/classroom_arc_background_clipper.h"

#include <QPainter>

namespace app {

QPainterPath ClassroomArcBackgroundClipper::clip(const QSizeF& size) const {
    const double w = size.width();
    const double h = size.height();
    QPainterPath path;
    path.moveTo(0, offset + arcHeight);
    // A quadratic curve passes halfway between its control point and its ends' mean: with offset 0
    // and arcHeight 16, ends at 16 and control at -16 put the apex at 0.
    path.quadTo(w / 2, offset - arcHeight, w, offset + arcHeight);
    path.lineTo(w, h);
    path.lineTo(0, h);
    path.closeSubpath();
    return path;
}

ClassroomArcBackground::ClassroomArcBackground(QQuickItem* parent) : kit::PaintedItem(parent) {}

void ClassroomArcBackground::setOffset(double offset) {
    ClassroomArcBackgroundClipper next = clipper_;
    next.offset = offset;
    if (!next.shouldReclip(clipper_)) return;
    clipper_ = next;
    Q_EMIT offsetChanged();
    update();
}

void ClassroomArcBackground::setColor(const QColor& color) {
    if (color_ == color) return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

void ClassroomArcBackground::paint(QPainter* painter) {
    const QSizeF size(width(), height());
    if (size.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    // A negative offset lifts the arc above the box; this clip keeps the fill inside.
    painter->setClipRect(QRectF(QPointF(0, 0), size));
    painter->fillPath(clipper_.clip(size), color_);
}

}  // namespace app
