/*
 * Places three layers of stars from a seed and repeats them in vertical tiles that scroll with one
 * animation per layer. Each animation step compares the current scroll and shift with what paint()
 * last drew and asks for a repaint only on a difference. The pointer's shift has two forms:
 * still_, a fixed offset, or tweenFrom_, the start of a glide back to zero; parallax() hides which
 * one holds. The animations exist only from componentComplete() on, so the code that uses them
 * allows for null.
 */
#include "feature/components/kit/controls/star_field.h"

#include <QEasingCurve>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "feature/components/kit/paint/window_animation.h"

namespace app {

namespace {

constexpr int kStarCounts[3] = {500, 200, 100};

// A uniform draw in [0, 1) from the generator's 32 bits (the same on every
// standard library, unlike std::uniform_real_distribution).
qreal draw(std::mt19937& random) { return qreal(random()) / 4294967296.0; }

}  // namespace

// layers_ is built from seed_, so seed_ must stay declared before layers_ in the class.
StarField::StarField(QQuickItem* parent) : kit::PaintedItem(parent), layers_(makeLayers(seed_)) {
    setClip(true);
}

StarField::~StarField() = default;

std::array<StarField::Layer, 3> StarField::makeLayers(int seed) {
    std::array<Layer, 3> layers;
    for (int i = 0; i < 3; ++i) {
        // Each layer has its own generator, so changing one layer's star count leaves the others
        // as they were.
        std::mt19937 random(static_cast<std::uint32_t>(seed + i));
        layers[i].pointSize = i + 1;
        layers[i].stars.reserve(kStarCounts[i]);
        for (int n = 0; n < kStarCounts[i]; ++n) {
            const qreal first = draw(random);
            const qreal second = draw(random);
            // The fraction runs from -0.1 to 1.1 of the width. The extra tenth on each side
            // matches the limit in pointerMoved(), so a fully shifted field shows no bare strip at
            // its side.
            layers[i].stars.push_back({first * 1.2 - 0.1, second * kTile});
        }
    }
    return layers;
}

void StarField::setParallaxFactor(qreal factor) {
    if (factor == parallaxFactor_) return;
    parallaxFactor_ = factor;
    Q_EMIT parallaxFactorChanged();
}

void StarField::setBasePeriod(qreal seconds) {
    if (seconds == basePeriod_) return;
    basePeriod_ = seconds;
    Q_EMIT basePeriodChanged();
    // Layer i takes i + 1 base periods: 50, 100 and 150 s by default. Before completion there is
    // nothing to adjust, and startScrolling() reads the new period.
    for (int i = 0; i < 3; ++i)
        if (scrollAnimations_[i]) scrollAnimations_[i]->setDuration(int(std::lround(basePeriod_ * 1000 * (i + 1))));
}

void StarField::setStarColor(const QColor& color) {
    if (color == starColor_) return;
    starColor_ = color;
    Q_EMIT starColorChanged();
    update();
}

void StarField::setReturnDuration(qreal seconds) {
    if (seconds == returnDuration_) return;
    returnDuration_ = seconds;
    Q_EMIT returnDurationChanged();
    if (parallaxAnimation_) parallaxAnimation_->setDuration(int(std::lround(returnDuration_ * 1000)));
}

void StarField::setSeed(int seed) {
    if (seed == seed_) return;
    seed_ = seed;
    layers_ = makeLayers(seed_);
    Q_EMIT seedChanged();
    update();
}

// value() goes from 0 to 1 over the glide: from (30, -10), a value of 0.25 gives (22.5, -7.5).
// tweenFrom_ stays set after the glide, where a value of 1 gives no shift, until setStill() clears
// it.
QPointF StarField::parallax() const {
    if (tweenFrom_ && parallaxAnimation_) return *tweenFrom_ * (1 - parallaxAnimation_->value());
    return still_;
}

QList<qreal> StarField::scroll() const {
    QList<qreal> values;
    // The list has three entries even before the animations exist, which the callers' value(0) to
    // value(2) count on.
    for (WindowAnimation* animation : scrollAnimations_) values.append(animation ? animation->progress() : 0);
    return values;
}

void StarField::componentComplete() {
    kit::PaintedItem::componentComplete();
    startScrolling();
}

void StarField::startScrolling() {
    QQmlContext* context = qmlContext(this);
    const auto make = [&](int durationMs) {
        auto* animation = new WindowAnimation(this);
        // An object created in C++ has no QML context, so it is given the item's.
        if (context) QQmlEngine::setContextForObject(animation, context);
        animation->setDuration(durationMs);
        // Shared by all four animations. Comparing with the painted values leaves a standing field
        // alone, and several update() calls before a frame still lead to one paint.
        connect(animation, &WindowAnimation::progressChanged, this, [this] {
            const std::array<qreal, 3> now{scroll().value(0), scroll().value(1), scroll().value(2)};
            if (now != paintedScroll_) Q_EMIT scrollChanged();
            if (now != paintedScroll_ || parallax() != paintedParallax_) update();
        });
        return animation;
    };
    for (int i = 0; i < 3; ++i) {
        scrollAnimations_[i] = make(int(std::lround(basePeriod_ * 1000 * (i + 1))));
        scrollAnimations_[i]->setLoops(-1);
    }
    parallaxAnimation_ = make(int(std::lround(returnDuration_ * 1000)));
    parallaxAnimation_->setEasing(QEasingCurve::InOutCubic);
    connect(parallaxAnimation_, &WindowAnimation::progressChanged, this, &StarField::parallaxChanged);
    // The parallax animation is not started here; pointerExited() does that.
    for (WindowAnimation* animation : scrollAnimations_) animation->start();
}

void StarField::setStill(QPointF still) {
    // Read first: stopping the animation and clearing tweenFrom_ change what parallax() returns.
    const QPointF before = parallax();
    if (parallaxAnimation_) parallaxAnimation_->stop();
    tweenFrom_.reset();
    still_ = still;
    if (parallax() != before) {
        Q_EMIT parallaxChanged();
        update();
    }
}

// Only remembers the point, so the jump from where the pointer left to where it came back does not
// count as movement.
void StarField::pointerEntered(QPointF at) { lastPointer_ = at; }

void StarField::pointerMoved(QPointF at) {
    const std::optional<QPointF> last = std::exchange(lastPointer_, at);
    if (!last || *last == at) return;
    const QPointF movement = at - *last;
    // Taken from parallax(), so a movement during the glide goes on from where the field is now.
    const QPointF current = parallax();
    // std::clamp needs its lower bound not above the upper one, hence no negative sizes.
    const qreal limitX = 0.1 * std::max<qreal>(width(), 0);
    const qreal limitY = 0.1 * std::max<qreal>(height(), 0);
    // The field moves against the pointer: 40 px to the right at factor 0.05 shifts it 2 px to the
    // left. In an 800 px wide field the shift stays within ±80 px.
    const QPointF target(std::clamp(current.x() - movement.x() * parallaxFactor_, -limitX, limitX),
                         std::clamp(current.y() - movement.y() * parallaxFactor_, -limitY, limitY));
    if (target != current) setStill(target);
}

void StarField::pointerExited() {
    lastPointer_.reset();
    // The current shift must be read before stop(), as a glide may still be running; it then
    // starts the new one.
    const QPointF current = parallax();
    if (parallaxAnimation_) parallaxAnimation_->stop();
    if (current.isNull() || !parallaxAnimation_) return;
    // Set before restart(), so that a progress signal already finds the new glide. A field at rest
    // returned above and starts none.
    tweenFrom_ = current;
    still_ = QPointF();
    parallaxAnimation_->restart();
}

std::array<QList<QPointF>, 3> StarField::starPositions(const std::array<Layer, 3>& layers, QSizeF size,
                                                       const std::array<qreal, 3>& scroll) {
    std::array<QList<QPointF>, 3> points;
    // Written as a negation so that NaN is turned away as well.
    if (!(size.width() > 0) || !(size.height() > 0)) return points;
    for (int i = 0; i < 3; ++i) {
        const qreal s = scroll[i] * kTile;
        // A scroll of 1 gives offset 0, the same picture as scroll 0, so the wrap does not show.
        const qreal offset = std::fmod(s, kTile);
        for (const Star& star : layers[i].stars) {
            // Where the star lies in tile 0, between -2000 and 2000. With y 900 and scroll 0.25 it
            // is 400; for a height of 1000, k runs from -2 to 2 and gives -3600, -1600, 400, 2400
            // and 4400.
            const qreal d = star.y - offset;
            // In floating point: a huge height would overflow an int.
            const qreal first = std::floor(-d / kTile) - 1;
            const qreal last = std::min(std::ceil((size.height() - d) / kTile) + 1, first + kMaxRows);
            for (int k = int(first); k <= int(last); ++k)
                points[i].append(QPointF(star.fraction * size.width(), k * kTile + d));
        }
    }
    return points;
}

void StarField::paint(QPainter* painter) {
    const std::array<qreal, 3> scrolled{scroll().value(0), scroll().value(1), scroll().value(2)};
    // The values drawn are recorded here for the animations' handler; without them it would ask
    // for a repaint at every step.
    paintedScroll_ = scrolled;
    paintedParallax_ = parallax();
    const auto points = starPositions(layers_, size(), scrolled);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->translate(paintedParallax_);
    for (int i = 0; i < 3; ++i) {
        if (points[i].isEmpty()) continue;
        QPen pen(starColor_, layers_[i].pointSize);
        // With a round cap drawPoints() gives discs as wide as the pen; other caps give squares.
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        painter->drawPoints(points[i].constData(), int(points[i].size()));
    }
    painter->restore();
}

}  // namespace app
