#pragma once
// The pictures of app/assets/ as the asset views draw them: a vector picture
// rasterised at a size in device pixels with a fit and an optional tint
// ("source in": the colour replaces every painted colour, alpha kept), the
// tint image provider that serves the same rasters to Image sources, and the
// warning a missing asset gives through the window's logger.
#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QSvgRenderer;

namespace app {

class Logger;

enum class AssetFit { contain, cover, fill };

// Largest raster an asset view keeps (device pixels, either side): a huge
// item is drawn from a raster scaled up, never from an unbounded image.
inline constexpr int kMaxAssetRasterSide = 4096;

// Loads an asset of app/assets/ ("assets/icons/svg/x.svg") from the
// resources; null for a missing or unreadable file.
std::unique_ptr<QSvgRenderer> loadVectorAsset(const QString& asset);

// The picture's own size (its view box); empty when it has none.
QSizeF vectorAssetSize(const QSvgRenderer& renderer);

// Rasterises the picture into an image of pixels (transparent where it does
// not paint), placed by fit and clipped to the image. An invalid tint keeps
// the picture's colours. Empty pixels give a null image.
QImage renderVectorAsset(QSvgRenderer& renderer, QSize pixels, AssetFit fit, const QColor& tint);

// Where a window's asset warnings go: its logger while alive holds (the
// window's context). Without one they go to Qt's warning output.
void setAssetLogger(QQmlEngine& engine, Logger& logger, std::weak_ptr<void> alive);
// "Asset missing: <asset>" at warning level through the engine's logger.
void warnMissingAsset(QQmlEngine* engine, const QString& asset);

// image://assettint/<AARRGGBB>/<asset>: a vector asset tinted with the colour,
// fit contain, at the requested size (else the picture's own size). A missing
// asset gives a transparent image and a warning.
class AssetTintImageProvider : public QQuickImageProvider {
public:
    static constexpr const char* kId = "assettint";
    explicit AssetTintImageProvider(QQmlEngine* engine);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QQmlEngine* engine_;
};

// QML: KitAssets.reportMissing(asset) for the bitmap views and
// KitAssets.tinted(asset, colour) → the tint provider's URL. Creating it puts
// the tint provider on the engine.
class KitAssets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit KitAssets(QQmlEngine* engine);
    static KitAssets* create(QQmlEngine* engine, QJSEngine*);

    Q_INVOKABLE void reportMissing(const QString& asset) const;
    Q_INVOKABLE QUrl url(const QString& asset) const;
    Q_INVOKABLE QUrl tinted(const QString& asset, const QColor& colour) const;

private:
    QQmlEngine* engine_;
};

}  // namespace app
