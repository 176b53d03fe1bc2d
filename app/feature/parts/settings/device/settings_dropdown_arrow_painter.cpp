/*
 * Fills a triangle stretched over the item's current size in one colour. A new colour notifies its
 * listeners and requests a repaint.
 */
#include "feature/parts/settings/device/settings_dropdown_arrow_painter.h"

#include <QPainter>
#include <QPainterPath>

namespace app {

SettingsDropdownArrowPainter::SettingsDropdownArrowPainter(QQuickItem* parent) : kit::PaintedItem(parent) {}

void SettingsDropdownArrowPainter::setColor(const QColor& color) {
    // Setting an equal colour neither emits nor repaints.
    if (color == color_) return;
    color_ = color;
    Q_EMIT colorChanged();
    update();
}

void SettingsDropdownArrowPainter::paint(QPainter* painter) {
    const qreal w = width();
    const qreal h = height();
    // An item without width or height has no area to fill.
    if (w <= 0 || h <= 0) return;
    QPainterPath triangle;
    triangle.moveTo(0, 0);
    triangle.lineTo(w, 0);
    triangle.lineTo(w / 2, h);
    triangle.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(triangle, color_);
}

}  // namespace app
