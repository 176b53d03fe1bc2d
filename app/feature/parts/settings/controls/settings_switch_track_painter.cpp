/*
 * Paints a switch track in layers: the full resting track first, then the active look over it,
 * clipped to the progress. The setters store a value, request a repaint and emit their signal only
 * when the value really changed, and paint() reads the stored values afresh each time.
 */
#include "feature/parts/settings/controls/settings_switch_track_painter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace app {

namespace {

// fromRgba reads 0xAARRGGBB, so the leading FF makes these colours opaque.
const QColor kTrack = QColor::fromRgba(0xFF374151);
const QColor kTrackOutline = QColor::fromRgba(0xFF4B5563);
const QColor kGradientFrom = QColor::fromRgba(0xFF6BB3FF);
const QColor kGradientTo = QColor::fromRgba(0xFFA4FFAE);
const QColor kInnerGreen = QColor::fromRgba(0xFF4CC793);
const QColor kDisabled = QColor::fromRgba(0xFF4B6B5E);

// Half the height as radius turns the ends into half circles: a 40 × 20 box gets radius 10.
QPainterPath roundedTrack(const QRectF& box) {
    QPainterPath path;
    const qreal radius = box.height() / 2;
    path.addRoundedRect(box, radius, radius);
    return path;
}

}  // namespace

SettingsSwitchTrackPainter::SettingsSwitchTrackPainter(QQuickItem* parent) : kit::PaintedItem(parent) {}

void SettingsSwitchTrackPainter::setProgress(qreal progress) {
    progress = std::clamp<qreal>(progress, 0, 1);
    // qFuzzyCompare compares relative to the values' size and is of no use near 0, so both sides
    // are shifted by 1.
    if (qFuzzyCompare(progress + 1, progress_ + 1)) return;
    progress_ = progress;
    update();
    Q_EMIT progressChanged();
}

// The value is not clamped; paint() copes with an inset that leaves no inner area.
void SettingsSwitchTrackPainter::setInset(qreal inset) {
    if (qFuzzyCompare(inset + 1, inset_ + 1)) return;
    inset_ = inset;
    update();
    Q_EMIT insetChanged();
}

void SettingsSwitchTrackPainter::setLit(bool lit) {
    if (lit == lit_) return;
    lit_ = lit;
    update();
    Q_EMIT litChanged();
}

void SettingsSwitchTrackPainter::paint(QPainter* painter) {
    const QRectF box(0, 0, width(), height());
    if (box.isEmpty()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // A 40 × 20 box with inset 1 gives 38 × 18 and an inner radius of 9. With inset 10 the height
    // is 0, and the empty path then fills nothing.
    const QRectF inner = box.adjusted(inset_, inset_, -inset_, -inset_);
    const QPainterPath outer = roundedTrack(box);
    const QPainterPath innerPath = inner.isEmpty() ? QPainterPath() : roundedTrack(inner);

    painter->fillPath(outer, kTrackOutline);
    painter->fillPath(innerPath, kTrack);
    if (progress_ <= 0) return;

    painter->save();
    // Clipping keeps the shapes and the gradient at full width, so colours stay in place as
    // progress grows: at 0.25 a 40 wide track shows its first 10. The save and restore around it
    // keep the clip from leaking out.
    painter->setClipRect(QRectF(0, 0, box.width() * progress_, box.height()));
    if (lit_) {
        QLinearGradient gradient(box.topLeft(), box.topRight());
        gradient.setColorAt(0, kGradientFrom);
        gradient.setColorAt(1, kGradientTo);
        painter->fillPath(outer, gradient);
        painter->fillPath(innerPath, kInnerGreen);
        // A soft glow inside the lit track, brightest at its middle.
        QRadialGradient glow(inner.center(), inner.width() / 2);
        glow.setColorAt(0, QColor(255, 255, 255, 56));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter->fillPath(innerPath, glow);
    } else {
        // This covers the inner track as well, so no outline shows in the unlit part.
        painter->fillPath(outer, kDisabled);
    }
    painter->restore();
}

}  // namespace app
