/*
 * Stores one or two decorations and works out the blend anew at each paint, so no blended result
 * has to be kept in step with the properties. Both setters read their input through
 * decorationOf(), and a setter that changes nothing neither signals nor repaints.
 */
#include "feature/components/kit/paint/decorated_box.h"

#include <QJSValue>
#include <QPainter>

#include <algorithm>

namespace app {

DecoratedBox::DecoratedBox(QQuickItem* parent) : kit::PaintedItem(parent) {}

std::optional<BoxDecorationWithInsetShadow> DecoratedBox::decorationOf(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<BoxDecorationWithInsetShadow>()) {
        return value.value<BoxDecorationWithInsetShadow>();
    }
    // A JS value is unwrapped first and then tested again, so a plain object arrives at the map
    // case below.
    if (value.metaType() == QMetaType::fromType<QJSValue>()) return decorationOf(value.value<QJSValue>().toVariant());
    if (value.typeId() == QMetaType::QVariantMap) return BoxDecorationWithInsetShadow::fromVariantMap(value.toMap());
    return std::nullopt;
}

void DecoratedBox::setFrom(const QVariant& value) {
    // Unusable input resets `from` to a default decoration, whereas in setTo() it clears `to` and
    // so ends the blend.
    BoxDecorationWithInsetShadow d = decorationOf(value).value_or(BoxDecorationWithInsetShadow{});
    if (d == from_) return;
    from_ = std::move(d);
    Q_EMIT fromChanged();
    update();
}

void DecoratedBox::setTo(const QVariant& value) {
    auto d = decorationOf(value);
    if (d == to_) return;
    to_ = std::move(d);
    Q_EMIT toChanged();
    update();
}

void DecoratedBox::setT(qreal t) {
    t = std::clamp<qreal>(t, 0, 1);
    if (t == t_) return;
    t_ = t;
    Q_EMIT tChanged();
    // Without `to`, current() ignores t, so a repaint would show the same picture.
    if (to_) update();
}

BoxDecorationWithInsetShadow DecoratedBox::current() const {
    return to_ ? BoxDecorationWithInsetShadow::lerp(from_, *to_, t_) : from_;
}

void DecoratedBox::paint(QPainter* painter) {
    current().paint(*painter, QRectF(0, 0, width(), height()));
}

QVariant KitPaint::decoration(const QVariantMap& description) const {
    return QVariant::fromValue(BoxDecorationWithInsetShadow::fromVariantMap(description));
}

}  // namespace app
