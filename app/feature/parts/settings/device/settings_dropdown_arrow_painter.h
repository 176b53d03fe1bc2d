#pragma once
// The drop-down's arrow: a filled triangle over the whole item, corners
// (0, 0), (width, 0) and (width / 2, height), pointing down, in one colour.
// The open state turns the item (SettingsDropdownArrow.qml); the painting
// changes only with the colour.
#include <QColor>
#include <QtQml/qqmlregistration.h>

#include "feature/components/kit/paint/painted_item.h"

class QPainter;

namespace app {

class SettingsDropdownArrowPainter : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit SettingsDropdownArrowPainter(QQuickItem* parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor color_ = Qt::gray;
};

}  // namespace app
