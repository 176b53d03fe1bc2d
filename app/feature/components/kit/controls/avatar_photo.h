#pragma once
// The photo inside an avatar: a picture fetched from a URL that server data
// gives, drawn to cover a circle. The fetch is bounded — http and https only,
// at most kMaxBytes, ended when nothing arrives for kStallMs — and ends with
// the item or a new URL. Pictures are kept per window engine (at most
// kCachedSide px a side, kCacheBytes in all), so an avatar shown again needs
// no new fetch. Until a picture is ready (`status` "ready") the avatar shows
// its letter instead (AvatarImage.qml).
//
// With a blur above 0 the picture covers the whole box (no circle), blurred
// with that sigma in logical pixels: the background of a card whose camera
// is off.
#include <QImage>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "feature/components/kit/paint/painted_item.h"

class QNetworkReply;

namespace app {

class AvatarPhoto : public kit::PaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // "none" (no URL), "loading", "ready" or "failed".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)

public:
    static constexpr qint64 kMaxBytes = 5 * 1024 * 1024;
    static constexpr int kStallMs = 15000;
    // Pictures with more pixels than this are not decoded.
    static constexpr qint64 kMaxPixels = 4096LL * 4096LL;
    static constexpr int kCachedSide = 512;
    static constexpr qint64 kCacheBytes = 32LL * 1024 * 1024;

    explicit AvatarPhoto(QQuickItem* parent = nullptr);
    ~AvatarPhoto() override;

    QString source() const { return source_; }
    void setSource(const QString& source);
    QString status() const { return status_; }
    qreal blur() const { return blur_; }
    void setBlur(qreal blur);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void statusChanged();
    void blurChanged();

protected:
    void componentComplete() override;

private:
    void fetch();
    void finish(QNetworkReply* reply);
    void cancel();
    void setStatus(const QString& status);
    void paintBlurred(QPainter* painter, const QRectF& box);

    QString source_;
    QString status_ = QStringLiteral("none");
    QImage picture_;
    qreal blur_ = 0;
    QImage blurred_;  // the blurred cover at blurredSize_ (device pixels)
    QSize blurredSize_;
    QPointer<QNetworkReply> reply_;
};

}  // namespace app
