/*
 * Watches the window that holds this item and turns back presses into a signal. itemChange() moves
 * the event filter along when the item enters, changes or leaves a window, and eventFilter() then
 * sees that window's events first.
 */
#include "feature/parts/home/back_request_filter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickWindow>

namespace app {

BackRequestFilter::BackRequestFilter(QQuickItem* parent) : QQuickItem(parent) {}

BackRequestFilter::~BackRequestFilter() { watch(nullptr); }

void BackRequestFilter::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    Q_EMIT activeChanged();
}

bool BackRequestFilter::isBackRequest(const QEvent& event) {
    if (event.type() == QEvent::MouseButtonPress)
        return static_cast<const QMouseEvent&>(event).button() == Qt::BackButton;
    if (event.type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(event);
        // Arrow keys on the number pad carry the keypad modifier, so it is masked out: Alt+Left
        // counts from either place, while Alt+Shift+Left does not.
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
        return key.key() == Qt::Key_Left && modifiers == Qt::AltModifier;
    }
    return false;
}

void BackRequestFilter::itemChange(ItemChange change, const ItemChangeData& data) {
    // The window is null when the item leaves its scene, which simply ends the watching.
    if (change == ItemSceneChange) watch(data.window);
    QQuickItem::itemChange(change, data);
}

void BackRequestFilter::watch(QQuickWindow* window) {
    if (window_ == window) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

bool BackRequestFilter::eventFilter(QObject* watched, QEvent* event) {
    if (!active_ || watched != window_) return false;
    // These are swallowed without a signal, so one click of the button gives one request, from its
    // press.
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)
        return static_cast<QMouseEvent*>(event)->button() == Qt::BackButton;
    if (!isBackRequest(*event)) return false;
    event->accept();
    Q_EMIT backRequested();
    return true;
}

}  // namespace app
