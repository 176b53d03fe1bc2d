#pragma once
// Keeps a painted item's texture within kMaxTextureSide pixels a side,
// whatever size the layout gives the item: beyond it the picture is painted
// at a lower resolution and stretched. Call from geometryChange().
#include <QQuickPaintedItem>
#include <QSize>

#include <algorithm>
#include <cmath>

namespace app::kit {

inline constexpr int kMaxTextureSide = 4096;

inline void boundTextureSize(QQuickPaintedItem& item) {
    const qreal w = std::max<qreal>(item.width(), 0);
    const qreal h = std::max<qreal>(item.height(), 0);
    const qreal scale = std::min<qreal>(1, kMaxTextureSide / std::max<qreal>({w, h, 1}));
    item.setTextureSize(QSize(int(std::ceil(w * scale)), int(std::ceil(h * scale))));
}

}  // namespace app::kit
