#pragma once
// A vector icon given as a description rather than a file: a tree of
// elements, each {name, attributes: {text: text}, children: [...]}, rooted
// at an "svg" element. Drawn at `size` × `size`, tinted with `color` (every
// drawn pixel takes the colour, keeping its coverage). The camel-case names
// strokeWidth, strokeLinecap and strokeLinejoin are written as SVG spells
// them; every other name and every value stays as given.
#include <QColor>
#include <QImage>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include "feature/components/kit/paint/painted_item.h"

class QSvgRenderer;

namespace app {

// The SVG text of an icon description; empty for one that is not an object
// with a name. Nesting deeper than 32 levels is cut off.
QString appFIconSvg(const QVariant& icon);

class AppFIcon : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit AppFIcon(QQuickItem* parent = nullptr);
    ~AppFIcon() override;

    QVariant icon() const { return icon_; }
    void setIcon(const QVariant& icon);
    qreal size() const { return size_; }
    void setSize(qreal size);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void iconChanged();
    void sizeChanged();
    void colorChanged();

private:
    QVariant icon_;
    QByteArray svg_;
    // Parsed once per icon; the raster is made again only when the icon,
    // its pixel size or its colour changed.
    std::unique_ptr<QSvgRenderer> renderer_;
    QImage raster_;
    QColor rasterColor_;
    qreal size_ = 24;
    QColor color_ = Qt::white;
};

}  // namespace app
