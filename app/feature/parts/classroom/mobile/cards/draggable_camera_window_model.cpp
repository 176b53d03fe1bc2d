/*
 * Computes the window's place from a stored target, which is clamped on each read, and an optional
 * glide towards it. Drags go through setPosition, which stops the glide, while docking stores the
 * edge as the new target at once and lets drawn() interpolate from the old place. Size, docking
 * and state changes are announced by changed(), position changes by moved(). Expanding and
 * collapsing are only requested here: expanded_ changes through setExpanded alone.
 */
#include "feature/parts/classroom/mobile/cards/draggable_camera_window_model.h"

#include <QEasingCurve>

#include <algorithm>

namespace app {

namespace {

constexpr int kGlideMs = 260;
constexpr double kFlingSpeed = 300;

double clampTo(double v, double low, double high) { return std::max(low, std::min(v, high)); }

}  // namespace

QSizeF phoneScreenCameraViewSize(bool landscape) { return landscape ? QSizeF(160, 100) : QSizeF(100, 160); }

// Landscape gives 183.5 x 130, portrait 123.5 x 190.
QSizeF phoneScreenCardsViewSize(bool landscape) {
    // 15.5 of collapse button and 10 of margin, less the 2 the card overlaps
    // the button; 8 of gap and 22 of switch tip below the card.
    return phoneScreenCameraViewSize(landscape) + QSizeF(23.5, 30);
}

double phoneScreenCollapseButtonTopOffset(bool landscape) {
    // In landscape this is (100 - 55) / 2 = 22.5.
    return landscape ? (phoneScreenCameraViewSize(true).height() - 55) / 2 : 50;
}

DraggableCameraWindowModel::DraggableCameraWindowModel(QObject* parent) : QObject(parent) {}

void DraggableCameraWindowModel::setBox(double& member, double value) {
    if (member == value) return;
    // The box decides both the orientation, and so the sizes, and the clamped position, hence both
    // signals.
    member = value;
    Q_EMIT changed();
    Q_EMIT moved();
}

void DraggableCameraWindowModel::setScreenWidth(double width) { setBox(width_, width); }
void DraggableCameraWindowModel::setScreenHeight(double height) { setBox(height_, height); }
void DraggableCameraWindowModel::setTopInset(double inset) { setBox(topInset_, inset); }
void DraggableCameraWindowModel::setBottomInset(double inset) { setBox(bottomInset_, inset); }

void DraggableCameraWindowModel::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    Q_EMIT changed();
}

void DraggableCameraWindowModel::setGlide(WindowAnimation* glide) {
    if (glide_ == glide) return;
    if (glide_) glide_->disconnect(this);
    glide_ = glide;
    if (glide_) {
        glide_->setDuration(kGlideMs);
        glide_->setEasing(QEasingCurve::OutCubic);
        connect(glide_, &WindowAnimation::progressChanged, this, &DraggableCameraWindowModel::moved);
    }
    Q_EMIT changed();
}

double DraggableCameraWindowModel::maxLeft() const { return std::max(0.0, width_ - cardsWidth()); }

double DraggableCameraWindowModel::maxTop() const {
    // The default top is the floor, so a short screen cannot push the limit above it. A portrait
    // screen 800 high with insets of 40 and 20 gives max(120, 800 - 190 - 20 - 8) = 582.
    return std::max(defaultTop(), std::max(0.0, height_ - cardsHeight() - bottomInset_ - 8));
}

QPointF DraggableCameraWindowModel::currentPosition() const {
    // Only the result is clamped; position_ stays as stored, so a box that shrinks and grows again
    // brings the window back to its old place.
    const QPointF p = position_.value_or(QPointF(maxLeft(), defaultTop()));
    return {clampTo(p.x(), 0, maxLeft()), clampTo(p.y(), minTop(), maxTop())};
}

QPointF DraggableCameraWindowModel::drawn() const {
    const QPointF to = currentPosition();
    if (animationDuration_ == 0 || !glide_ || !glide_->running()) return to;
    const qreal t = glide_->value();
    // From x 100 to x 0, a progress of 0.25 draws the window at 75.
    return glideFrom_ + (to - glideFrom_) * t;
}

void DraggableCameraWindowModel::setPosition(QPointF position) {
    if (glide_) glide_->stop();
    position_ = position;
    animationDuration_ = 0;
    Q_EMIT moved();
}

void DraggableCameraWindowModel::startDragging() {
    // Must be read before the glide stops: once it is no longer running, drawn() returns the
    // target and the window would jump there.
    const QPointF from = drawn();
    if (glide_) glide_->stop();
    dragging_ = true;
    // A drag that catches the window mid-glide starts where it is drawn.
    position_ = animationDuration_ ? from : currentPosition();
    animationDuration_ = 0;
    Q_EMIT changed();
    Q_EMIT moved();
}

void DraggableCameraWindowModel::updateDragging(double dx, double dy) {
    const QPointF c = currentPosition();
    // Each delta is added to the clamped position, so overshoot past an edge is not remembered and
    // a finger turning back moves the window at once.
    setPosition({clampTo(c.x() + dx, 0, maxLeft()), clampTo(c.y() + dy, minTop(), maxTop())});
}

void DraggableCameraWindowModel::endDragging() { dockToNearestSide(); }

void DraggableCameraWindowModel::dockToNearestSide() {
    const QPointF from = drawn();
    const QPointF c = currentPosition();
    // With a width of 400 and a window of 123.5, a left below 138.25 docks left; exactly 138.25
    // docks right.
    const bool left = c.x() + cardsWidth() / 2 < width_ / 2;
    dragging_ = false;
    dockedLeft_ = left;
    position_ = QPointF(left ? 0 : maxLeft(), c.y());
    animationDuration_ = kGlideMs;
    // The target is already the edge, so the glide needs the drawn place taken before that change.
    // Without a glide animation the window is at the edge at once.
    glideFrom_ = from;
    if (glide_) glide_->restart();
    Q_EMIT changed();
    Q_EMIT moved();
}

void DraggableCameraWindowModel::startTriggerDragging() {
    const QPointF from = drawn();
    if (glide_) glide_->stop();
    // Like startDragging, but dragging_ stays false, so changed() is not needed.
    position_ = animationDuration_ ? from : currentPosition();
    animationDuration_ = 0;
    Q_EMIT moved();
}

void DraggableCameraWindowModel::updateTriggerDragging(double dy) {
    const QPointF c = currentPosition();
    setPosition({c.x(), clampTo(c.y() + dy, minTop(), maxTop())});
}

void DraggableCameraWindowModel::expand() {
    if (expanded_) return;
    // The drawn top is used, so expanding during a glide keeps the height the user sees.
    setPosition({dockedLeft_ ? 0 : maxLeft(), drawn().y()});
    Q_EMIT expandRequested();
}

void DraggableCameraWindowModel::collapse() {
    if (expanded_) Q_EMIT collapseRequested();
}

bool DraggableCameraWindowModel::handleFling(double velocity) {
    // Docked left, 350 expands and -350 does not; docked right it is the reverse. Exactly 300 is
    // too slow on either side.
    const bool intoScreen = dockedLeft_ ? velocity > kFlingSpeed : velocity < -kFlingSpeed;
    if (!intoScreen) return false;
    expand();
    return true;
}

}  // namespace app
