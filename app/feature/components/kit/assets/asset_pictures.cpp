/*
 * Turns SVG resources into raster images and serves them to QML. Loading yields a renderer, whose
 * view box and the requested fit decide where the picture lands in a transparent image; a tint is
 * then laid over the painted pixels. The image provider runs that path for URLs built by
 * KitAssets::tinted, so the two must agree on the URL format. Missing assets are reported through
 * a logger stored as a property on the QML engine.
 */
#include "feature/components/kit/assets/asset_pictures.h"

#include <QFile>
#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>
#include <QtDebug>

#include <string>

#include "core/logger/logger.h"

namespace app {

namespace {

// The engine property that carries a window's asset logger.
constexpr const char* kLoggerProperty = "_velmoraAssetLogger";

// For a 100x50 picture in a 200x200 box the scales are 2 and 4: contain takes 2 and gives 200x100
// at (0, 50), cover takes 4 and gives 400x200 at (-100, 0), overflowing the box. An empty picture
// takes the whole box, which also avoids dividing by zero.
QRectF fitRect(const QSizeF& picture, const QRectF& box, AssetFit fit) {
    if (fit == AssetFit::fill || picture.isEmpty()) return box;
    const qreal sx = box.width() / picture.width();
    const qreal sy = box.height() / picture.height();
    const qreal scale = fit == AssetFit::contain ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size = picture * scale;
    return QRectF(box.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

}  // namespace

namespace asset_detail {
struct AssetLogger {
    // Not owned; it may be used only while alive has not expired.
    Logger* logger = nullptr;
    std::weak_ptr<void> alive;
};
}  // namespace asset_detail
using asset_detail::AssetLogger;

}  // namespace app

// Lets the struct travel in a QVariant. The macro has to stand outside any namespace and before
// the first use of the type in a QVariant.
Q_DECLARE_METATYPE(app::asset_detail::AssetLogger)

namespace app {

std::unique_ptr<QSvgRenderer> loadVectorAsset(const QString& asset) {
    QFile file(QStringLiteral(":/") + asset);
    if (asset.isEmpty() || !file.open(QIODevice::ReadOnly)) return nullptr;
    auto renderer = std::make_unique<QSvgRenderer>(file.readAll());
    if (!renderer->isValid()) return nullptr;
    return renderer;
}

QSizeF vectorAssetSize(const QSvgRenderer& renderer) {
    const QSizeF box = renderer.viewBoxF().size();
    // The default size is in whole pixels, so it serves only when there is no usable view box.
    return box.isEmpty() ? QSizeF(renderer.defaultSize()) : box;
}

QImage renderVectorAsset(QSvgRenderer& renderer, QSize pixels, AssetFit fit, const QColor& tint) {
    if (pixels.isEmpty()) return {};
    // Bounds one raster to 4096 x 4096 pixels of 4 bytes, 64 MiB.
    pixels = pixels.boundedTo(QSize(kMaxAssetRasterSide, kMaxAssetRasterSide));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it is cleared before anything is painted.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), QSizeF(pixels));
    painter.setClipRect(box);
    renderer.render(&painter, fitRect(vectorAssetSize(renderer), box, fit));
    if (tint.isValid()) {
        // SourceIn multiplies the tint by the alpha already in the image: a half-transparent pixel
        // stays half-transparent under an opaque tint, and unpainted pixels stay clear.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(box, tint);
    }
    return image;
}

void setAssetLogger(QQmlEngine& engine, Logger& logger, std::weak_ptr<void> alive) {
    engine.setProperty(kLoggerProperty, QVariant::fromValue(AssetLogger{&logger, std::move(alive)}));
}

void warnMissingAsset(QQmlEngine* engine, const QString& asset) {
    const std::string message = "Asset missing: " + asset.toStdString();
    if (engine) {
        const auto target = engine->property(kLoggerProperty).value<AssetLogger>();
        // The logger is a raw pointer, so the weak pointer is checked first; once it has expired
        // the message goes to qWarning instead.
        if (target.logger && !target.alive.expired()) {
            target.logger->warning(message);
            return;
        }
    }
    qWarning("%s", message.c_str());
}

AssetTintImageProvider::AssetTintImageProvider(QQmlEngine* engine)
    : QQuickImageProvider(QQuickImageProvider::Image), engine_(engine) {}

QImage AssetTintImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // Only the first slash separates the colour: "ff336699/assets/icons/svg/x.svg" gives the
    // colour ff336699 and the asset "assets/icons/svg/x.svg", whose own slashes stay.
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QColor colour = slash > 0 ? QColor::fromRgba(id.left(slash).toUInt(nullptr, 16)) : QColor();
    const QString asset = slash > 0 ? id.mid(slash + 1) : id;
    auto renderer = loadVectorAsset(asset);
    QSize pixels = requestedSize;
    if (renderer) {
        const QSizeF own = vectorAssetSize(*renderer);
        // A side that is not requested follows from the picture's proportions: a 24x12 picture
        // asked for at width 48 gets height 24. With neither side given, the picture's own size is
        // used.
        if (pixels.width() <= 0 && pixels.height() <= 0) pixels = own.toSize();
        else if (pixels.width() <= 0 && own.height() > 0) pixels.setWidth(qRound(pixels.height() * own.width() / own.height()));
        else if (pixels.height() <= 0 && own.width() > 0) pixels.setHeight(qRound(pixels.width() * own.height() / own.width()));
    }
    // At least one pixel each way, since renderVectorAsset returns a null image for an empty size.
    pixels = pixels.expandedTo(QSize(1, 1)).boundedTo(QSize(kMaxAssetRasterSide, kMaxAssetRasterSide));
    QImage image;
    if (renderer) {
        image = renderVectorAsset(*renderer, pixels, AssetFit::contain, colour);
    } else {
        warnMissingAsset(engine_, asset);
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
    }
    if (size) *size = image.size();
    return image;
}

KitAssets::KitAssets(QQmlEngine* engine) : engine_(engine) {
    // The engine takes ownership of the provider. The check keeps a second KitAssets on the same
    // engine from replacing the one in use.
    if (engine && !engine->imageProvider(QLatin1String(AssetTintImageProvider::kId)))
        engine->addImageProvider(QLatin1String(AssetTintImageProvider::kId), new AssetTintImageProvider(engine));
}

KitAssets* KitAssets::create(QQmlEngine* engine, QJSEngine*) { return new KitAssets(engine); }

void KitAssets::reportMissing(const QString& asset) const { warnMissingAsset(engine_, asset); }

QUrl KitAssets::url(const QString& asset) const { return QUrl(QStringLiteral("qrc:/") + asset); }

QUrl KitAssets::tinted(const QString& asset, const QColor& colour) const {
    // The colour is padded to eight hex digits, alpha first, as requestImage parses it. The asset
    // is substituted last, so a "%1" in its name is not taken for a placeholder.
    return QUrl(QStringLiteral("image://%1/%2/%3")
                    .arg(QLatin1String(AssetTintImageProvider::kId))
                    .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                    .arg(asset));
}

}  // namespace app
