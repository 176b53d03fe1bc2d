#pragma once
// The background of the phone toolbars: a fill whose top edge is an arc
// (ClassroomArcBackgroundClipper) that the arc line ClassroomArcBorder traces.
//
// For a box w x h and an offset a (the height of the arc's apex from the
// box's top) the clip runs from (0, a + arcHeight) along a quadratic curve
// with the control point (w / 2, a - arcHeight) to (w, a + arcHeight), then
// straight to (w, h), (0, h) and back: the apex lies at a in the middle and
// the ends arcHeight lower at the sides. With a = -arcHeight the arc lies
// above the box and the fill is a plain rectangle.
//
// QML: ClassroomArcBackground { offset: ...; color: ... } fills its box
// inside the clip; it repaints when the offset, the colour or the size
// changes and takes no pointer events.
#include <QColor>
#include <QPainterPath>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include "feature/components/kit/paint/painted_item.h"

namespace app {

struct ClassroomArcBackgroundClipper {
    static constexpr double kArcHeight = 16;

    double offset = 0;
    double arcHeight = kArcHeight;

    QPainterPath clip(const QSizeF& size) const;
    // The clip differs only with another offset.
    bool shouldReclip(const ClassroomArcBackgroundClipper& old) const { return old.offset != offset; }
};

class ClassroomArcBackground : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double offset READ offset WRITE setOffset NOTIFY offsetChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit ClassroomArcBackground(QQuickItem* parent = nullptr);

    double offset() const { return clipper_.offset; }
    void setOffset(double offset);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void offsetChanged();
    void colorChanged();

private:
    ClassroomArcBackgroundClipper clipper_;
    QColor color_{0xFF, 0xFF, 0xFF};
};

}  // namespace app
