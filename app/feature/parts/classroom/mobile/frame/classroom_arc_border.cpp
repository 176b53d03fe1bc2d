/*
 * Strokes one quadratic curve with a pen whose brush is a vertical gradient, so the line itself
 * fades with height. The item keeps its look in one struct. The four setters go through a shared
 * change step that schedules a repaint, and paint hands the current size and look to the free
 * function.
 */
#include "feature/parts/classroom/mobile/frame/classroom_arc_border.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace app {

void paintClassroomArc(QPainter& painter, const QSizeF& size, const ClassroomArcLook& look) {
    const qreal w = size.width();
    const qreal h = size.height();
    if (w <= 0 || h <= 0) return;
    QPainterPath path;
    if (look.isUpward) {
        path.moveTo(0, h);
        // A quadratic curve's middle is a quarter of each end plus half the control point. With h
        // = 12 that is 3 - 6 + 3 = 0, so a control point at -h just touches the top edge.
        path.quadTo(w / 2, -h, w, h);
    } else {
        path.moveTo(0, 0);
        path.quadTo(w / 2, 2 * h, w, 0);
    }
    // Strong at the edge the curve touches, gone at the other.
    QColor strong = look.color;
    strong.setAlphaF(float(qBound<qreal>(0, look.lineOpacity, 1)));
    QColor none = look.color;
    none.setAlphaF(0);
    QLinearGradient shade(0, look.isUpward ? 0 : h, 0, look.isUpward ? h : 0);
    shade.setColorAt(0, strong);
    shade.setColorAt(1, none);
    // The caller's pen, brush and render hints come back at restore.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(shade), look.strokeWidth));
    painter.drawPath(path);
    painter.restore();
}

ClassroomArcBorder::ClassroomArcBorder(QQuickItem* parent) : kit::PaintedItem(parent) {}

template <typename T>
void ClassroomArcBorder::change(T ClassroomArcLook::*field, const T& value) {
    if (look_.*field == value) return;
    look_.*field = value;
    update();
    Q_EMIT lookChanged();
}

void ClassroomArcBorder::setIsUpward(bool upward) { change(&ClassroomArcLook::isUpward, upward); }
void ClassroomArcBorder::setColor(const QColor& color) { change(&ClassroomArcLook::color, color); }
void ClassroomArcBorder::setLineOpacity(qreal opacity) { change(&ClassroomArcLook::lineOpacity, opacity); }
void ClassroomArcBorder::setStrokeWidth(qreal width) { change(&ClassroomArcLook::strokeWidth, width); }

void ClassroomArcBorder::paint(QPainter* painter) { paintClassroomArc(*painter, size(), look_); }

}  // namespace app
