#pragma once
// What every painted item of the kit shares: a texture no larger than
// kMaxTextureSide on a side (a huge item is painted scaled down and drawn
// stretched instead of allocating without bound), and nothing painted at a
// zero size.
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace app::kit {

inline constexpr int kMaxTextureSide = 4096;

// The item's size in whole pixels, scaled down to fit kMaxTextureSide.
QSize cappedTextureSize(const QSizeF& size);

class PaintedItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit PaintedItem(QQuickItem* parent = nullptr);

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
};

}  // namespace app::kit
