/*
 * Draws a vector asset in a QML item from a cached raster. Loading waits until the component is
 * complete, and a later asset change loads at once. Changes to fit, tint or greys only mark the
 * raster stale and request a repaint; paint then rebuilds it if it is stale or the size in device
 * pixels has changed. Everything else reuses the cached image.
 */
#include "feature/components/kit/assets/asset_vector_view.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSvgRenderer>
#include <QtMath>

namespace app {

AssetVectorView::AssetVectorView(QQuickItem* parent) : QQuickPaintedItem(parent) {}

// Defined here because destroying the unique_ptr needs the complete QSvgRenderer type, which the
// header only declares.
AssetVectorView::~AssetVectorView() = default;

void AssetVectorView::setAsset(const QString& asset) {
    if (asset == asset_) return;
    asset_ = asset;
    Q_EMIT assetChanged();
    // During creation the name is only stored; componentComplete then does the first load, after
    // the initial properties are set.
    if (isComponentComplete()) load();
}

namespace {

// Each pixel as its grey (luma, or luminance) with its alpha; premultiplied
// channels stay premultiplied since the grey is a weighted sum of them.
QImage desaturate(const QImage& image, bool luminance) {
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            // The integer weights 11, 16 and 5 add up to 32, hence the division. Opaque pure red
            // (255) becomes 2805 / 32 = 87 as luma, but 54 as luminance. Either way the grey
            // cannot exceed the alpha, as premultiplied pixels require.
            const int grey = luminance ? qRound(0.2126 * qRed(p) + 0.7152 * qGreen(p) + 0.0722 * qBlue(p))
                                       : (qRed(p) * 11 + qGreen(p) * 16 + qBlue(p) * 5) / 32;
            line[x] = qRgba(grey, grey, grey, qAlpha(p));
        }
    }
    return out;
}

}  // namespace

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

void AssetVectorView::setDesaturated(bool desaturated) {
    if (desaturated == desaturated_) return;
    desaturated_ = desaturated;
    rasterStale_ = true;
    Q_EMIT desaturatedChanged();
    update();
}

void AssetVectorView::setLuminanceGreys(bool luminance) {
    if (luminance == luminanceGreys_) return;
    luminanceGreys_ = luminance;
    rasterStale_ = true;
    // Both grey properties share this notify signal.
    Q_EMIT desaturatedChanged();
    update();
}

void AssetVectorView::componentComplete() {
    QQuickPaintedItem::componentComplete();
    load();
}

void AssetVectorView::load() {
    renderer_ = loadVectorAsset(asset_);
    naturalSize_ = renderer_ ? vectorAssetSize(*renderer_) : QSizeF();
    // Drops the previous asset's raster, so raster() does not return an old picture before the
    // next paint or after a failed load.
    raster_ = QImage();
    rasterStale_ = true;
    if (!renderer_) warnMissingAsset(qmlEngine(this), asset_);
    // Also the notify signal of naturalSize, so it is sent after both renderer_ and naturalSize_
    // are set.
    Q_EMIT loadedChanged();
    update();
}

void AssetVectorView::paint(QPainter* painter) {
    if (!renderer_ || width() <= 0 || height() <= 0) return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounded up so that the raster covers a fractional size: a width of 33.5 at ratio 1.5 is
    // 50.25, giving 51 pixels.
    const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
    if (rasterStale_ || pixels != rasterPixels_) {
        // Indexed by the view's Fit enum, so the order must stay Contain, Cover, Fill.
        static constexpr AssetFit kFits[] = {AssetFit::contain, AssetFit::cover, AssetFit::fill};
        raster_ = renderVectorAsset(*renderer_, pixels, kFits[fit_], tint_);
        if (desaturated_) raster_ = desaturate(raster_, luminanceGreys_);
        // Keeps the requested size, not the raster's: renderVectorAsset may cap the image, and
        // comparing with the capped size would rebuild it on every paint.
        rasterPixels_ = pixels;
        rasterStale_ = false;
        ++rasterCount_;
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), raster_);
}

}  // namespace app
