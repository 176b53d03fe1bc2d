#pragma once
// The two glows of CornerGradientBox: a green one spilling out of the box's
// top-left corner and a blue one out of its bottom-right. The item covers the
// box grown by 0.4 of its size on every side (CornerGradientBox.qml places
// it), so the glows are painted, not clipped. Pointer-blind; repaints only
// when resized.
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include "feature/components/kit/paint/painted_item.h"

class QPainter;

namespace app {

class CornerGlow : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    // How far the item reaches beyond the box on each side, as a fraction of
    // the box's size.
    static constexpr qreal kSpill = 0.4;

    explicit CornerGlow(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    // Paints the glows of a box at `box` (nothing for an empty box).
    static void paintGlows(QPainter& painter, const QRectF& box);
};

}  // namespace app
