#pragma once
// DecoratedBox paints a BoxDecorationWithInsetShadow over its whole area and
// can move between two: it paints lerp(from, to, t) (just `from` while `to`
// is unset). Drive `t` with a WindowAnimation for timed highlights.
//
// From QML a decoration is a plain object (the keys of
// BoxDecorationWithInsetShadow::fromVariantMap), given directly or built once
// with the KitPaint singleton:
//
//     DecoratedBox {
//         from: ({ color: "#1B2B47", borderRadius: 8, border: { width: 1, color: "#3E506D" } })
//         to: KitPaint.decoration({
//             gradient: { colors: ["#33FF0000", "#3300FF00"] }, borderRadius: 8,
//             border: { width: 1, gradient: { colors: ["#6BB3FF", "#A4FFAE"] } },
//             shadows: [{ color: "#8072FFC7", blur: 8, inset: true }] })
//         t: highlight.value
//     }
//
// Outer shadows are clipped at the item's bounds: give the item room for them.
// Pointer-blind.
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "feature/components/kit/paint/box_decoration.h"
#include "feature/components/kit/paint/painted_item.h"

namespace app {

class DecoratedBox : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariant from READ from WRITE setFrom NOTIFY fromChanged)
    Q_PROPERTY(QVariant to READ to WRITE setTo NOTIFY toChanged)
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY tChanged)

public:
    explicit DecoratedBox(QQuickItem* parent = nullptr);

    QVariant from() const { return QVariant::fromValue(from_); }
    void setFrom(const QVariant& value);
    QVariant to() const { return to_ ? QVariant::fromValue(*to_) : QVariant(); }
    void setTo(const QVariant& value);
    qreal t() const { return t_; }
    void setT(qreal t);

    // What is painted now.
    BoxDecorationWithInsetShadow current() const;
    void paint(QPainter* painter) override;

    // A decoration from a QVariant holding one, or a plain description (a
    // map, or a JS object); none for anything else.
    static std::optional<BoxDecorationWithInsetShadow> decorationOf(const QVariant& value);

Q_SIGNALS:
    void fromChanged();
    void toChanged();
    void tChanged();

private:
    BoxDecorationWithInsetShadow from_;
    std::optional<BoxDecorationWithInsetShadow> to_;
    qreal t_ = 0;
};

// Builds decorations for QML: KitPaint.decoration({...}).
class KitPaint : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit KitPaint(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QVariant decoration(const QVariantMap& description) const;
};

}  // namespace app
