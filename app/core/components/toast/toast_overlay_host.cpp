/*
 * Connects a QML overlay to its window's Toaster and passes on the stack the toaster wants drawn.
 * The toaster is looked up once QML completes the object, and it then calls insertStack and
 * removeStack as its entry comes and goes. Both are held as QPointer, so either may be destroyed
 * first.
 */
#include "core/components/toast/toast_overlay_host.h"

#include <QEasingCurve>
#include <QPointF>
#include <QQmlEngine>
#include <QtDebug>

#include "core/components/toast/toast_stack.h"

namespace app {

namespace {

QEasingCurve cubicCurve(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // A spline segment starts at (0, 0) by default, so ending it at (1, 1) covers the whole range
    // of progress.
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

// The curve's value at t; exactly 0 and 1 at its ends (the spline's own
// solution stops a little short of them).
qreal valueAt(const QEasingCurve& curve, qreal t) {
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    return curve.valueForProgress(t);
}

}  // namespace

ToastOverlayHost::ToastOverlayHost(QObject* parent) : QObject(parent) {}

ToastOverlayHost::~ToastOverlayHost() {
    // The toaster keeps a plain pointer to this slot, so it has to forget it here; the QPointer is
    // null if the toaster went first.
    if (toaster_) toaster_->detachOverlay(*this);
}

void ToastOverlayHost::componentComplete() {
    QQmlEngine* engine = qmlEngine(this);
    Toaster* toaster = engine ? Toaster::of(*engine) : nullptr;
    if (!toaster) {
        qWarning("ToastOverlay: no toaster serves this engine; the overlay stays empty");
        return;
    }
    toaster_ = toaster;
    toaster->attachOverlay(*this);
    Q_EMIT attachedChanged();
}

void ToastOverlayHost::insertStack(ToastStack* stack) {
    if (stack_ == stack) return;
    stack_ = stack;
    Q_EMIT stackChanged();
}

void ToastOverlayHost::removeStack(ToastStack* stack) {
    // Removing an older stack must not clear a newer one that has already taken its place.
    if (stack_ != stack) return;
    stack_ = nullptr;
    Q_EMIT stackChanged();
}

void ToastOverlayHost::close(qint64 id) {
    if (stack_) stack_->close(id);
}

qreal ToastOverlayHost::easeInOut(qreal t) const {
    // Built on the first call and then reused. The control points mirror each other, so t = 0.5
    // gives about 0.5.
    static const QEasingCurve curve = cubicCurve({0.42, 0.0}, {0.58, 1.0});
    return valueAt(curve, t);
}

qreal ToastOverlayHost::easeOutCubic(qreal t) const {
    static const QEasingCurve curve = cubicCurve({0.215, 0.61}, {0.355, 1.0});
    return valueAt(curve, t);
}

QFont ToastOverlayHost::messageFont(bool spaced) const {
    QFont font;
    font.setFamilies({QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spaced ? 1 : 0);
    return font;
}

}  // namespace app
