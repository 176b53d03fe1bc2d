/*
 * Keeps one web view in step with a component and a key. A change of either leads to renew(),
 * which retires the old view, makes and places the new one, and then signals. Nothing is made
 * before QML has finished creating the slot.
 */
#include "feature/packages/webview/web_view_slot.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlInfo>

namespace app {

WebViewSlot::WebViewSlot(QQuickItem* parent) : QQuickItem(parent) {}

// The web views are children of the slot: they go with it, at once.
WebViewSlot::~WebViewSlot() = default;

void WebViewSlot::setComponent(QQmlComponent* component) {
    if (component_ == component) return;
    component_ = component;
    Q_EMIT componentChanged();
    // While QML is still setting the initial properties, creation waits for componentComplete(),
    // so the first view is made once, with both values known.
    if (isComponentComplete()) renew();
}

void WebViewSlot::setKey(int key) {
    if (key_ == key) return;
    key_ = key;
    Q_EMIT keyChanged();
    if (isComponentComplete()) renew();
}

void WebViewSlot::componentComplete() {
    QQuickItem::componentComplete();
    renew();
}

void WebViewSlot::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (webView_) webView_->setSize(newGeometry.size());
}

void WebViewSlot::retire() {
    if (!webView_) return;
    QQuickItem* old = webView_;
    webView_ = nullptr;
    old->setVisible(false);
    old->setParentItem(nullptr);
    old->deleteLater();
}

void WebViewSlot::renew() {
    retire();
    QQmlEngine* engine = qmlEngine(this);
    if (key_ >= 0 && component_ && engine) {
        auto* context = new QQmlContext(engine->rootContext());
        QObject* made = component_->beginCreate(context);
        auto* item = qobject_cast<QQuickItem*>(made);
        if (!item) {
            // Reached when creation failed and when the component's root object is not a
            // QQuickItem.
            qmlWarning(this) << "the web view component made no item: " << component_->errorString();
            // A creation left begun would refuse every later one.
            if (made) component_->completeCreate();
            delete made;
            delete context;
        } else {
            // The context now lives exactly as long as its item.
            context->setParent(item);
            QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
            item->setParent(this);
            item->setParentItem(this);
            item->setSize(size());
            // Completed only after parent and size are set, so completion handlers in the
            // component already see them.
            component_->completeCreate();
            webView_ = item;
        }
    }
    Q_EMIT webViewChanged();
    if (webView_) Q_EMIT webViewCreated(webView_);
}

}  // namespace app
