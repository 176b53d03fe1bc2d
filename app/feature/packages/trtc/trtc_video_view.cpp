#include "feature/packages/trtc/trtc_video_view.h"

#include <QPainter>
#include <QQuickWindow>
#include <QtQml/qqml.h>

#include "trtc_sdk/trtc_cloud.h"
#include "trtc_sdk/video_render_item.h"

namespace app {

bool trtcCloudReady() {
    try {
        return trtc::TRTCCloud::sharedInstance() != nullptr;
    } catch (...) {
        return false;
    }
}

TrtcVideoView::TrtcVideoView(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setFillColor(Qt::black);
    setOpaquePainting(true);
    // A parent already in a window did not reach this class's itemChange.
    buildPlatformView();
}

TrtcVideoView::~TrtcVideoView() {
    if (onViewDisposed) onViewDisposed(*this);
    Q_EMIT viewDisposed();
}

void TrtcVideoView::paint(QPainter*) {
    // The fill colour is all this box draws; the video item draws on top.
}

void TrtcVideoView::registerQmlType(const char* uri, int major, int minor) {
    qmlRegisterType<TrtcVideoView>(uri, major, minor, "TrtcVideoView");
}

void TrtcVideoView::componentComplete() {
    QQuickPaintedItem::componentComplete();
    buildPlatformView();
}

void TrtcVideoView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window != nullptr) buildPlatformView();
}

void TrtcVideoView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (platformView_) platformView_->setSize(newGeometry.size());
}

void TrtcVideoView::buildPlatformView() {
    if (platformView_ || window() == nullptr || !trtcCloudReady()) return;
    auto* item = new trtc::VideoRenderItem(this);
    item->setSize(size());
    platformView_ = item;
    reportAfterNextFrame(item->viewId());
}

void TrtcVideoView::reportAfterNextFrame(std::int64_t id) {
    if (reportPending_ || id == 0) return;
    reportPending_ = true;
    QQuickWindow* win = window();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        win, &QQuickWindow::frameSwapped, this,
        [this, id, connection] {
            disconnect(*connection);
            // Frames that ended before this call came each queued one: the
            // first reports, the others find the id reported.
            if (reportedId_ != 0) return;
            reportedId_ = id;
            if (onViewCreated) onViewCreated(*this, id);
            Q_EMIT viewCreated(id);
        },
        Qt::QueuedConnection);
    win->update();
}

}  // namespace app
