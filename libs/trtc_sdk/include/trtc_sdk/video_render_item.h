#pragma once
// A Qt Quick item that shows the frames the media SDK draws into one native
// view id. It registers itself under viewId (a new id when none is set) and
// draws the latest frame scaled to fit, on black; black when no frame.
#include <cstdint>

#include <QImage>
#include <QQuickPaintedItem>

#include "trtc_sdk/video_view.h"

namespace trtc {

class VideoRenderItem : public QQuickPaintedItem, public VideoSink {
    Q_OBJECT
    Q_PROPERTY(qint64 viewId READ viewId WRITE setViewId NOTIFY viewIdChanged)
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)

public:
    explicit VideoRenderItem(QQuickItem* parent = nullptr);
    ~VideoRenderItem() override;

    qint64 viewId() const { return viewId_; }
    void setViewId(qint64 id);
    bool hasFrame() const { return !frame_.isNull(); }

    void presentFrame(const QImage& frame) override;
    void paint(QPainter* painter) override;

    // Registers the type for QML as uri/major.minor "VideoRenderItem".
    static void registerQmlType(const char* uri, int major = 1, int minor = 0);

Q_SIGNALS:
    void viewIdChanged();
    void hasFrameChanged();

private:
    qint64 viewId_ = 0;
    QImage frame_;
};

}  // namespace trtc
