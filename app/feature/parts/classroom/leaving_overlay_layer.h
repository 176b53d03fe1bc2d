#pragma once
// The leaving overlay in a Qt Quick scene: LeavingOverlay.qml created in a
// layer item (filling it, above its other children) when the entry is
// inserted, and destroyed when it is removed. A layer item that has gone
// shows nothing.
#include <QPointer>
#include <QQuickItem>

#include <memory>

#include "feature/parts/classroom/classroom_leave.h"

class QQmlEngine;

namespace app {

class QuickLeavingOverlayLayer : public LeavingOverlayLayer {
public:
    static constexpr const char* kComponentUrl = "qrc:/qt/qml/Velmora/App/feature/parts/classroom/LeavingOverlay.qml";
    // Above every other child of the layer.
    static constexpr qreal kZ = 1000;

    // engine creates the overlay (it has the window's translations); both
    // belong to the window.
    QuickLeavingOverlayLayer(QQuickItem* layer, QQmlEngine* engine);

    std::unique_ptr<LeavingOverlayEntry> buildEntry() override;

private:
    QPointer<QQuickItem> layer_;
    QPointer<QQmlEngine> engine_;
};

}  // namespace app
