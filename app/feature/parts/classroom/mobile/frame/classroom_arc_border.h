#pragma once
// The arc-shaped line along the phone header's bottom edge and the phone
// toolbars' top edge: one quadratic curve across the whole width, touching
// the far edge in the middle, shaded from `color` at `lineOpacity` at that
// edge to nothing at the other, so it is strongest in its middle.
//
//     ClassroomArcBorder { isUpward: true; width: parent.width; height: 12 }
//
// isUpward: the curve rises from the bottom corners to the top edge's middle;
// otherwise it falls from the top corners to the bottom edge's middle. It
// takes the size its parent gives it and no pointer event.
#include <QColor>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include "feature/components/kit/paint/painted_item.h"

class QPainter;

namespace app {

struct ClassroomArcLook {
    bool isUpward = false;
    QColor color = QColor::fromRgba(0xFF2483F9);
    qreal lineOpacity = 0.5;
    qreal strokeWidth = 1;
};

// Paints the arc of `look` into a box of `size` at the painter's origin.
void paintClassroomArc(QPainter& painter, const QSizeF& size, const ClassroomArcLook& look);

class ClassroomArcBorder : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isUpward READ isUpward WRITE setIsUpward NOTIFY lookChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(qreal lineOpacity READ lineOpacity WRITE setLineOpacity NOTIFY lookChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY lookChanged)

public:
    explicit ClassroomArcBorder(QQuickItem* parent = nullptr);

    bool isUpward() const { return look_.isUpward; }
    void setIsUpward(bool upward);
    QColor color() const { return look_.color; }
    void setColor(const QColor& color);
    qreal lineOpacity() const { return look_.lineOpacity; }
    void setLineOpacity(qreal opacity);
    qreal strokeWidth() const { return look_.strokeWidth; }
    void setStrokeWidth(qreal width);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void lookChanged();

private:
    // Repaints only when the look differs.
    template <typename T>
    void change(T ClassroomArcLook::*field, const T& value);

    ClassroomArcLook look_;
};

}  // namespace app
