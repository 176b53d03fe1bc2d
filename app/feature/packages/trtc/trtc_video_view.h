#pragma once
// The on-screen surface one video is drawn into: a black box that, once the
// SDK's shared instance exists, holds the SDK's video item and reports its
// native view id to the owner after the next frame. The owner then asks the
// engine to render into that id, and stops when the view reports disposal.
#include <cstdint>
#include <functional>

#include <QPointer>
#include <QQuickPaintedItem>

namespace trtc {
class VideoRenderItem;
}

namespace app {

// The SDK's process-wide instance, created when there is none yet; false
// when that failed (views then stay black).
bool trtcCloudReady();

class TrtcVideoView : public QQuickPaintedItem {
    Q_OBJECT
    // 0 until the native view exists.
    Q_PROPERTY(qint64 viewId READ viewId NOTIFY viewCreated)

public:
    explicit TrtcVideoView(QQuickItem* parent = nullptr);
    ~TrtcVideoView() override;

    // Called once with the native view id, after the frame in which the
    // native view appeared; never during construction.
    std::function<void(TrtcVideoView& view, std::int64_t viewId)> onViewCreated;
    // Called once when the view goes, also when no id was ever reported.
    std::function<void(TrtcVideoView& view)> onViewDisposed;

    qint64 viewId() const { return reportedId_; }
    void paint(QPainter* painter) override;

    // Registers the type for QML as uri/major.minor "TrtcVideoView".
    static void registerQmlType(const char* uri, int major = 1, int minor = 0);

Q_SIGNALS:
    void viewCreated(qint64 viewId);
    void viewDisposed();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void buildPlatformView();
    void reportAfterNextFrame(std::int64_t id);

    QPointer<trtc::VideoRenderItem> platformView_;
    qint64 reportedId_ = 0;
    bool reportPending_ = false;
};

}  // namespace app
