#include "feature/components/kit/assets/asset_vector_view.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QtMath>

namespace app {

AssetVectorView::AssetVectorView(QQuickItem* parent) : QQuickPaintedItem(parent) {}

AssetVectorView::~AssetVectorView() = default;

void AssetVectorView::setAsset(const QString& asset) {
    if (asset == asset_) return;
    asset_ = asset;
    Q_EMIT assetChanged();
    if (isComponentComplete()) load();
}

void AssetVectorView::setFit(Fit fit) {
    if (fit == fit_) return;
    fit_ = fit;
    rasterStale_ = true;
    Q_EMIT fitChanged();
    update();
}

void AssetVectorView::setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    rasterStale_ = true;
    Q_EMIT tintChanged();
    update();
}

void AssetVectorView::componentComplete() {
    QQuickPaintedItem::componentComplete();
    load();
}

void AssetVectorView::load() {
    renderer_ = loadVectorAsset(asset_);
    naturalSize_ = renderer_ ? vectorAssetSize(*renderer_) : QSizeF();
    raster_ = QImage();
    rasterStale_ = true;
    if (!renderer_) warnMissingAsset(qmlEngine(this), asset_);
    Q_EMIT loadedChanged();
    update();
}

void AssetVectorView::paint(QPainter* painter) {
    if (!renderer_ || width() <= 0 || height() <= 0) return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
    if (rasterStale_ || pixels != rasterPixels_) {
        static constexpr AssetFit kFits[] = {AssetFit::contain, AssetFit::cover, AssetFit::fill};
        raster_ = renderVectorAsset(*renderer_, pixels, kFits[fit_], tint_);
        rasterPixels_ = pixels;
        rasterStale_ = false;
        ++rasterCount_;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), raster_);
}

}  // namespace app
