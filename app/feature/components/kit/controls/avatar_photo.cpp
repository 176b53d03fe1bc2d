/*
 * Fetches a picture by URL, decodes it at a bounded size and paints it as a clipped circle or as a
 * blurred rectangle. A change of source, once the component is complete, runs fetch(), which
 * answers from the engine's cache or starts a request whose end arrives in finish(). At most one
 * reply is current, held in reply_, and cancel() detaches it before another starts. picture_ is
 * the source for both ways of painting; blurred_ is derived from it and has to be dropped whenever
 * the picture or the blur changes.
 */
#include "feature/components/kit/controls/avatar_photo.h"

#include <QBuffer>
#include <QCache>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "feature/components/kit/paint/blur.h"

namespace app {

namespace {

// The pictures an engine's avatars fetched, by URL; the cost is in bytes.
class PictureCache final : public QObject {
public:
    explicit PictureCache(QObject* owner) : QObject(owner) {}
    // QCache drops the least recently used pictures once the costs exceed the limit. A 512 × 512
    // picture at 4 bytes a pixel costs 1 MiB, so 32 of them fit.
    QCache<QString, QImage> pictures{AvatarPhoto::kCacheBytes};

    // (Not findChild: without Q_OBJECT of its own, qobject_cast would take
    // any child for one.)
    static PictureCache& of(QQmlEngine& engine) {
        for (QObject* child : engine.children())
            if (auto* cache = dynamic_cast<PictureCache*>(child)) return *cache;
        // The engine becomes the parent, so the cache is found among its children next time and is
        // deleted with it.
        return *new PictureCache(&engine);
    }
};

}  // namespace

AvatarPhoto::AvatarPhoto(QQuickItem* parent) : kit::PaintedItem(parent) {}

// The reply does not belong to the item and would go on downloading after it.
AvatarPhoto::~AvatarPhoto() { cancel(); }

void AvatarPhoto::setSource(const QString& source) {
    const QString trimmed = source.trimmed();
    if (trimmed == source_) return;
    source_ = trimmed;
    Q_EMIT sourceChanged();
    // Before completion the URL is only stored; componentComplete() then makes the first fetch,
    // once the initial properties are set.
    if (isComponentComplete()) fetch();
}

void AvatarPhoto::componentComplete() {
    kit::PaintedItem::componentComplete();
    fetch();
}

void AvatarPhoto::cancel() {
    if (QNetworkReply* reply = reply_.data()) {
        // abort() emits finished() at once, so the reply is forgotten and disconnected first;
        // otherwise finish() would run for a fetch given up on purpose. As finish() no longer
        // runs, the reply must be scheduled for deletion here.
        reply_.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void AvatarPhoto::setBlur(qreal blur) {
    // NaN is already 0 here, so the equality test below works.
    if (!std::isfinite(blur) || blur < 0) blur = 0;
    // The blur's margin and image grow with it: a bound keeps them sane.
    blur = std::min(blur, qreal(64));
    if (blur == blur_) return;
    blur_ = blur;
    blurred_ = QImage();
    Q_EMIT blurChanged();
    update();
}

void AvatarPhoto::setStatus(const QString& status) {
    if (status == status_) return;
    status_ = status;
    Q_EMIT statusChanged();
}

void AvatarPhoto::fetch() {
    cancel();
    // The old picture goes at once, so that it is never shown for the new URL while that loads or
    // after it fails.
    picture_ = QImage();
    blurred_ = QImage();
    update();
    if (source_.isEmpty()) {
        setStatus(QStringLiteral("none"));
        return;
    }
    const QUrl url(source_);
    QQmlEngine* engine = qmlEngine(this);
    if (const QImage* cached = engine ? PictureCache::of(*engine).pictures.object(source_) : nullptr) {
        // Copied out of the cache, which owns the object and may evict it at a later insert;
        // QImage shares its pixels, so the copy is cheap.
        picture_ = *cached;
        setStatus(QStringLiteral("ready"));
        update();
        return;
    }
    QNetworkAccessManager* network = engine ? engine->networkAccessManager() : nullptr;
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        !network) {
        setStatus(QStringLiteral("failed"));
        return;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(kStallMs);
    // Redirects from http to https are followed, those from https to http are refused.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = network->get(request);
    reply_ = reply;
    setStatus(QStringLiteral("loading"));
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // total comes from the announced length and stops a large body early; it is -1 when
        // unknown, so the bytes received are checked too. The abort ends in finish() with an
        // error, hence in "failed".
        if (received > kMaxBytes || total > kMaxBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void AvatarPhoto::finish(QNetworkReply* reply) {
    reply->deleteLater();
    // A reply that is no longer the current one must not touch the picture or the status.
    if (reply != reply_) return;
    reply_.clear();
    // An error is turned into an empty body, so network errors and empty answers share one failure
    // path.
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    if (body.isEmpty() || body.size() > kMaxBytes) {
        setStatus(QStringLiteral("failed"));
        return;
    }
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    QImage picture;
    // The size comes from the picture's header, before any pixels are decoded. The product is
    // taken in 64 bits, as two large ints could overflow. A format that does not tell its size is
    // not decoded and ends as "failed".
    if (declared.isValid() && qint64(declared.width()) * declared.height() <= kMaxPixels) {
        // Decoded straight at the size kept (formats that can, such as JPEG,
        // never build the full picture), so a large photo costs no more than
        // a small one on the window's thread.
        if (declared.width() > kCachedSide || declared.height() > kCachedSide)
            reader.setScaledSize(declared.scaled(kCachedSide, kCachedSide, Qt::KeepAspectRatio));
        picture = reader.read();
    }
    if (picture.isNull()) {
        setStatus(QStringLiteral("failed"));
        return;
    }
    picture_ = std::move(picture);
    blurred_ = QImage();
    if (QQmlEngine* engine = qmlEngine(this))
        PictureCache::of(*engine).pictures.insert(source_, new QImage(picture_), picture_.sizeInBytes());
    setStatus(QStringLiteral("ready"));
    update();
}

namespace {

// Where picture goes to cover box: scaled to fill it, centred.
QRectF coverRect(const QImage& picture, const QRectF& box) {
    // The larger ratio fills both sides. A 512 × 384 picture in a 48 × 48 box: max(0.094, 0.125) =
    // 0.125, drawn 64 × 48 from x = -8. The picture must not be null, which paint() checks first.
    const qreal scale = qMax(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF drawn(picture.width() * scale, picture.height() * scale);
    return QRectF(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2, drawn.width(),
                  drawn.height());
}

}  // namespace

void AvatarPhoto::paintBlurred(QPainter* painter, const QRectF& box) {
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize device = (box.size() * dpr).toSize();
    if (device.isEmpty()) return;
    // Blurring is costly, so the result is kept until the device size changes or another method
    // clears it.
    if (blurred_.isNull() || blurredSize_ != device) {
        // Drawn with a margin of 3 sigma all round, so that the blur near the
        // box's edges has picture to take from, then cut back to the box.
        const int margin = int(std::ceil(3 * blur_ * dpr));
        // For a 100 × 60 box at ratio 2 and blur 8, device is 200 × 120, margin 48 and the canvas
        // 296 × 216; the cut at (48, 48) gives 200 × 120 again.
        QImage canvas(device + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the canvas is blurred and copied.
            QPainter p(&canvas);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // The picture covers the enlarged canvas, not the box, so the blurred view is cropped
            // a little tighter than the plain one.
            p.drawImage(coverRect(picture_, QRectF(QPointF(0, 0), QSizeF(canvas.size()))), picture_);
        }
        kit::boxBlur(canvas, blur_ * dpr);
        blurred_ = canvas.copy(margin, margin, device.width(), device.height());
        blurredSize_ = device;
    }
    painter->drawImage(box, blurred_);
}

void AvatarPhoto::paint(QPainter* painter) {
    const QRectF box(0, 0, width(), height());
    if (picture_.isNull() || box.width() <= 0 || box.height() <= 0) return;
    if (blur_ > 0) {
        paintBlurred(painter, box);
        return;
    }
    // Cover: scaled to fill the box, centred, the overflow cut.
    const QRectF target = coverRect(picture_, box);
    QPainterPath circle;
    // An ellipse when the box is not square.
    circle.addEllipse(box);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->drawImage(target, picture_);
}

}  // namespace app
