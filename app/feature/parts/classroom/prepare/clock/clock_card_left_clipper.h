#pragma once
// The left panel of the clock card (ClassroomPrepareClockCard.qml): its
// outline, and the inner glow painted inside it.
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include "feature/components/kit/paint/painted_item.h"

class QPainter;

namespace app {

// The left panel's outline in a panel of `size` (w × h), drawn on a 248 × 118
// design: rounded left corners of radii (w × 16/248, h × 16/118) and a right
// edge slanting inwards from (w, 0) to (w × 221/248, h). Starts at (0, ry),
// clockwise.
QPainterPath clockCardLeftClipPath(QSizeF size);

// The left panel's inner glow: an inset shadow of green-grey at 25 %, offset
// 8 px to the right, blur 18, inside the panel's outline (nothing outside
// it). Fills the panel; pointer-blind; repaints when resized.
class ClockCardLeftGlow : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr QRgb kColor = 0x409CB8A8;
    static constexpr QPointF kOffset{8, 0};
    static constexpr qreal kBlur = 18;

    explicit ClockCardLeftGlow(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
    // Paints the glow of a panel of `size` at the painter's origin.
    static void paintGlow(QPainter& painter, QSizeF size);
};

}  // namespace app
