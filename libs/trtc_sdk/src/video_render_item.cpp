/*
 * Shows video frames in a QML item. The item registers itself as the sink of a view id;
 * presentFrame() keeps the latest frame and requests a repaint, and paint() draws it centred on
 * black.
 */
#include "trtc_sdk/video_render_item.h"

#include <QPainter>
#include <QtQml/qqml.h>

namespace trtc {

VideoRenderItem::VideoRenderItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setOpaquePainting(true);
    setFillColor(Qt::black);
    viewId_ = newVideoViewId();
    registerVideoView(viewId_, this);
}

VideoRenderItem::~VideoRenderItem() { unregisterVideoView(viewId_, this); }

void VideoRenderItem::setViewId(qint64 id) {
    // The view registry accepts no sink under id 0.
    if (id == viewId_ || id == 0) {
        return;
    }
    unregisterVideoView(viewId_, this);
    viewId_ = id;
    registerVideoView(viewId_, this);
    presentFrame(QImage());
    Q_EMIT viewIdChanged();
}

void VideoRenderItem::presentFrame(const QImage& frame) {
    const bool had = !frame_.isNull();
    frame_ = frame;
    update();
    // Signals only a change between having a frame and having none, not each new frame.
    if (had != !frame_.isNull()) {
        Q_EMIT hasFrameChanged();
    }
}

void VideoRenderItem::paint(QPainter* painter) {
    const QRectF area(0, 0, width(), height());
    painter->fillRect(area, Qt::black);
    if (frame_.isNull() || area.isEmpty()) {
        return;
    }
    QSizeF size = frame_.size();
    size.scale(area.size(), Qt::KeepAspectRatio);
    // A 640x360 frame in a 400x400 item becomes 400x225, with its top at 87.5.
    const QRectF target((area.width() - size.width()) / 2, (area.height() - size.height()) / 2,
                        size.width(), size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, frame_);
}

void VideoRenderItem::registerQmlType(const char* uri, int major, int minor) {
    qmlRegisterType<VideoRenderItem>(uri, major, minor, "VideoRenderItem");
}

}  // namespace trtc
