/*
 * Draws text with a pen whose brush is a vertical gradient. Text and font changes go through
 * relayout(), which measures the text for the implicit size, while new stops only cause a repaint.
 * paint() measures again with the same flags, so the gradient spans the same bounds.
 */
#include "feature/components/kit/paint/gradient_text.h"

#include <QFontMetricsF>
#include <QJSValue>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr int kTextFlags = Qt::AlignLeft | Qt::AlignTop;

QColor colorOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QColor) return v.value<QColor>();
    // Text that names no colour gives an invalid QColor, and setGradientStops() then drops that
    // stop.
    return QColor::fromString(v.toString());
}

}  // namespace

GradientText::GradientText(QQuickItem* parent) : kit::PaintedItem(parent) { relayout(); }

void GradientText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Q_EMIT textChanged();
    relayout();
}

void GradientText::setFont(const QFont& font) {
    if (font == font_) return;
    font_ = font;
    Q_EMIT fontChanged();
    relayout();
}

void GradientText::setGradientStops(const QVariantList& stops) {
    QGradientStops parsed;
    for (QVariant entry : stops) {
        if (entry.metaType() == QMetaType::fromType<QJSValue>()) entry = entry.value<QJSValue>().toVariant();
        const QVariantList pair = entry.toList();
        if (pair.size() != 2) continue;
        const QColor c = colorOf(pair[1]);
        if (!c.isValid()) continue;
        parsed.append({std::clamp(pair[0].toDouble(), 0.0, 1.0), c});
    }
    // Stable, so stops sharing a position keep their given order, which decides which colour comes
    // first at a hard edge.
    std::stable_sort(parsed.begin(), parsed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The getter returns the list as given, including entries skipped above; painting uses only
    // the parsed stops.
    stopsList_ = stops;
    stops_ = parsed;
    Q_EMIT gradientStopsChanged();
    update();
}

void GradientText::relayout() {
    const QRectF bounds = QFontMetricsF(font_).boundingRect(QRectF(), kTextFlags, text_);
    // Rounded up so the item is never narrower than its text: 120.3 becomes 121.
    setImplicitSize(std::ceil(bounds.width()), std::ceil(bounds.height()));
    update();
}

void GradientText::paint(QPainter* painter) {
    if (text_.isEmpty() || !(width() > 0) || !(height() > 0)) return;
    const QRectF bounds = QFontMetricsF(font_).boundingRect(QRectF(), kTextFlags, text_);
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, bounds.height()));
    gradient.setStops(stops_.isEmpty() ? QGradientStops{{0, Qt::white}, {1, Qt::white}} : stops_);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setFont(font_);
    painter->setPen(QPen(QBrush(gradient), 1));
    // At least the text's own size, so an item made smaller than its text doesn't shrink the rect
    // drawText() works in.
    painter->drawText(QRectF(0, 0, std::max(width(), bounds.width()), std::max(height(), bounds.height())),
                      kTextFlags, text_);
}

}  // namespace app

