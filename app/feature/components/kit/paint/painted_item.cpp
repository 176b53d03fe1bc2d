/*
 * Sizes the backing texture of a QQuickPaintedItem from the item's geometry at every geometry
 * change, and asks for a repaint when the size, not just the position, differs.
 */
#include "feature/components/kit/paint/painted_item.h"

#include <algorithm>
#include <cmath>

namespace app::kit {

QSize cappedTextureSize(const QSizeF& size) {
    const qreal w = std::max<qreal>(0, size.width());
    const qreal h = std::max<qreal>(0, size.height());
    const qreal longest = std::max(w, h);
    // One factor serves both sides: 8192 x 2048 gives f = 0.5, hence 4096 x 1024.
    const qreal f = longest > kMaxTextureSide ? kMaxTextureSide / longest : 1;
    return QSize(int(std::ceil(w * f)), int(std::ceil(h * f)));
}

PaintedItem::PaintedItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::NoButton);
}

void PaintedItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    setTextureSize(cappedTextureSize(newGeometry.size()));
    if (newGeometry.size() != oldGeometry.size()) update();
}

}  // namespace app::kit
