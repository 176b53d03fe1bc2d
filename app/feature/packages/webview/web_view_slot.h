#pragma once
// The place of a guarded web view: each key (>= 0) gets a new web view made
// from the component; the one before is hidden at once and deleted on a later
// turn (the change may come from inside one of its own callbacks). A negative
// key shows none.
//
// Each web view is made in a context of its own under the engine's root
// context, never under a context of the items around it. The web engine hands
// a script's result to the view's QML engine, which it reaches through the
// view's context, and does not check that there is one: a delegate model
// (a Repeater, a list) clears the context of an item it releases at once and
// deletes the item only later, and a result that came in between would crash
// the client.
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace app {

class WebViewSlot : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlComponent* component READ component WRITE setComponent NOTIFY componentChanged)
    Q_PROPERTY(int key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QQuickItem* webView READ webView NOTIFY webViewChanged)

public:
    explicit WebViewSlot(QQuickItem* parent = nullptr);
    ~WebViewSlot() override;

    QQmlComponent* component() const { return component_; }
    void setComponent(QQmlComponent* component);
    int key() const { return key_; }
    void setKey(int key);
    QQuickItem* webView() const { return webView_; }

Q_SIGNALS:
    void componentChanged();
    void keyChanged();
    void webViewChanged();
    // A new web view, complete and in place, before anything else sees it.
    void webViewCreated(QQuickItem* webView);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void renew();
    void retire();

    QPointer<QQmlComponent> component_;
    int key_ = -1;
    QPointer<QQuickItem> webView_;
};

}  // namespace app
