/*
 * Creates the overlay item from its QML component on insert and deletes it on remove or when the
 * entry is destroyed. The layer object hands out entries, and each entry keeps its own component
 * and at most one item. Layer and item are held by guarded pointers, since the scene can delete
 * either first.
 */
#include "feature/parts/classroom/leaving_overlay_layer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtDebug>

namespace app {

namespace {

class QuickLeavingOverlayEntry : public LeavingOverlayEntry {
public:
    QuickLeavingOverlayEntry(QPointer<QQuickItem> layer, QQmlEngine& engine)
        : layer_(std::move(layer)),
          component_(std::make_unique<QQmlComponent>(
              &engine, QUrl(QString::fromLatin1(QuickLeavingOverlayLayer::kComponentUrl)))) {}
    ~QuickLeavingOverlayEntry() override { remove(); }

    void insert() override {
        // A repeated insert keeps the item already shown.
        if (item_ || !layer_) return;
        if (!component_->isReady()) {
            qWarning().noquote() << "The leaving overlay cannot be shown:" << component_->errorString();
            return;
        }
        // Creation is split in two so that parent and stacking order are set before
        // completeCreate() finishes the component and its completion handlers run.
        QObject* created = component_->beginCreate(qmlContext(layer_) ? qmlContext(layer_)
                                                                        : component_->engine()->rootContext());
        auto* item = qobject_cast<QQuickItem*>(created);
        if (!item) {
            delete created;
            return;
        }
        // Also owned by the layer: an overlay still shown when the layer goes goes with it.
        item->setParent(layer_);
        item->setParentItem(layer_);
        item->setZ(QuickLeavingOverlayLayer::kZ);
        component_->completeCreate();
        item_ = item;
    }

    void remove() override {
        // The pointer is already null if the layer took the item with it, which avoids a second
        // delete.
        if (item_) delete item_.data();
        item_.clear();
    }

private:
    QPointer<QQuickItem> layer_;
    std::unique_ptr<QQmlComponent> component_;
    QPointer<QQuickItem> item_;
};

}  // namespace

QuickLeavingOverlayLayer::QuickLeavingOverlayLayer(QQuickItem* layer, QQmlEngine* engine)
    : layer_(layer), engine_(engine) {}

std::unique_ptr<LeavingOverlayEntry> QuickLeavingOverlayLayer::buildEntry() {
    if (!layer_ || !engine_) return nullptr;
    return std::make_unique<QuickLeavingOverlayEntry>(layer_, *engine_);
}

}  // namespace app
