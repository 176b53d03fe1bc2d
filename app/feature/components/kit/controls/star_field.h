#pragma once
// The drifting star field behind a view (StarBackground.qml hosts it with the
// pointer watch and the content). Three layers of round stars — 500 of
// 1 px, 200 of 2 px, 100 of 3 px, placed from `seed` — drift up, wrapping
// every 2000 px: the smallest over one base period (50 s), the others over
// two and three. The pointer shifts the field the other way by
// `parallaxFactor` of its movement, never more than 10 % of the field's size;
// when the pointer leaves, the field glides back over `returnDuration`.
//
// Every motion runs on its window's clock (WindowAnimation): on frozen
// virtual time the picture stands still. Only a field that moved is painted
// again. Stars are drawn at most kMaxRows tiles (2000 px each) down, so a
// huge field costs no more per frame than a 32000-px one.
#include <QColor>
#include <QList>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>
#include <vector>

#include "feature/components/kit/paint/painted_item.h"

namespace app {

class WindowAnimation;

class StarField : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal parallaxFactor READ parallaxFactor WRITE setParallaxFactor NOTIFY parallaxFactorChanged)
    Q_PROPERTY(qreal basePeriod READ basePeriod WRITE setBasePeriod NOTIFY basePeriodChanged)
    Q_PROPERTY(QColor starColor READ starColor WRITE setStarColor NOTIFY starColorChanged)
    Q_PROPERTY(qreal returnDuration READ returnDuration WRITE setReturnDuration NOTIFY returnDurationChanged)
    Q_PROPERTY(int seed READ seed WRITE setSeed NOTIFY seedChanged)
    // The field's current shift, in px.
    Q_PROPERTY(QPointF parallax READ parallax NOTIFY parallaxChanged)
    // How far each layer has drifted, 0..1 of its period (smallest stars first).
    Q_PROPERTY(QList<qreal> scroll READ scroll NOTIFY scrollChanged)

public:
    static constexpr qreal kTile = 2000;
    static constexpr int kMaxRows = 16;

    struct Star {
        qreal fraction;  // of the width, -0.1 .. 1.1
        qreal y;         // within a tile, 0 .. 2000
    };
    struct Layer {
        qreal pointSize;
        std::vector<Star> stars;
    };

    explicit StarField(QQuickItem* parent = nullptr);
    ~StarField() override;

    qreal parallaxFactor() const { return parallaxFactor_; }
    void setParallaxFactor(qreal factor);
    qreal basePeriod() const { return basePeriod_; }
    void setBasePeriod(qreal seconds);
    QColor starColor() const { return starColor_; }
    void setStarColor(const QColor& color);
    qreal returnDuration() const { return returnDuration_; }
    void setReturnDuration(qreal seconds);
    int seed() const { return seed_; }
    void setSeed(int seed);

    QPointF parallax() const;
    QList<qreal> scroll() const;
    const std::array<Layer, 3>& layers() const { return layers_; }

    // The pointer came in at, moved to, or left the field (item coordinates).
    Q_INVOKABLE void pointerEntered(QPointF at);
    Q_INVOKABLE void pointerMoved(QPointF at);
    Q_INVOKABLE void pointerExited();

    // The stars of `layers` for a field of `size` whose layers drifted by
    // `scroll` (0..1 each), before the parallax shift: one list of points
    // per layer, limited to kMaxRows tiles down.
    static std::array<QList<QPointF>, 3> starPositions(const std::array<Layer, 3>& layers, QSizeF size,
                                                       const std::array<qreal, 3>& scroll);
    static std::array<Layer, 3> makeLayers(int seed);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void parallaxFactorChanged();
    void basePeriodChanged();
    void starColorChanged();
    void returnDurationChanged();
    void seedChanged();
    void parallaxChanged();
    void scrollChanged();

protected:
    void componentComplete() override;

private:
    void startScrolling();
    void setStill(QPointF still);

    qreal parallaxFactor_ = 0.05;
    qreal basePeriod_ = 50;
    QColor starColor_ = QColor(255, 255, 255, 0x3D);
    qreal returnDuration_ = 15;
    int seed_ = 0;

    std::array<Layer, 3> layers_;
    std::array<WindowAnimation*, 3> scrollAnimations_{};
    WindowAnimation* parallaxAnimation_ = nullptr;
    QPointF still_;
    std::optional<QPointF> tweenFrom_;  // the glide back, while one runs
    std::optional<QPointF> lastPointer_;
    QPointF paintedParallax_;
    std::array<qreal, 3> paintedScroll_{-1, -1, -1};
};

}  // namespace app
