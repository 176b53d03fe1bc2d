#pragma once
// The user's back requests in a window, taken before any item sees them:
// the mouse's Back button and Alt+Left. A web view would otherwise act on
// them itself. While `active`, each press is answered by backRequested() and
// goes no further (nor does the Back button's release); inactive, it lets
// everything through. An item of no size placed anywhere in the window.
#include <QQuickItem>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace app {

class BackRequestFilter : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)

public:
    explicit BackRequestFilter(QQuickItem* parent = nullptr);
    ~BackRequestFilter() override;

    bool active() const { return active_; }
    void setActive(bool active);

    // Whether the event is a back request (a press of the Back button, or
    // Alt+Left with no other modifier).
    static bool isBackRequest(const QEvent& event);

Q_SIGNALS:
    void activeChanged();
    void backRequested();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);

    bool active_ = true;
    QPointer<QQuickWindow> window_;
};

}  // namespace app
