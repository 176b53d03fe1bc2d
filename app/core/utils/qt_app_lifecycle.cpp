/*
 * Folds Qt's application state and the condition of the process's top-level windows into one
 * lifecycle state and publishes it when it changes. Window events caught by an application-wide
 * filter and Qt's own state signal both lead to update(), which reads everything afresh instead of
 * relying on the event. A state equal to the last one is not announced.
 */
#include "core/utils/qt_app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <stdexcept>

namespace app {

namespace {

bool isAway(const QWindow& window) {
    return !window.isVisible() || !window.isExposed() || (window.windowStates() & Qt::WindowMinimized);
}

}  // namespace

AppLifecycleState deriveAppLifecycleState(Qt::ApplicationState applicationState, bool everyWindowAway) {
    switch (applicationState) {
    case Qt::ApplicationSuspended: return AppLifecycleState::paused;
    case Qt::ApplicationHidden: return AppLifecycleState::hidden;
    case Qt::ApplicationInactive:
    case Qt::ApplicationActive: break;
    }
    // Applies to active and inactive alike: an active application whose only window is minimised
    // is hidden, while a suspended one is paused whatever its windows do.
    if (everyWindowAway) return AppLifecycleState::hidden;
    return applicationState == Qt::ApplicationActive ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

QtAppLifecycle::QtAppLifecycle() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) throw std::logic_error("QtAppLifecycle needs a QGuiApplication");
    // Every window's showing, hiding, exposure and minimising passes here,
    // also of windows created later.
    application->installEventFilter(this);
    connect(application, &QGuiApplication::applicationStateChanged, this, [this] { update(); });
    update();
}

QtAppLifecycle::~QtAppLifecycle() { changes_.close(); }

async::Subscription QtAppLifecycle::observe(std::function<void(AppLifecycleState)> fn) {
    return changes_.listen(std::move(fn));
}

bool QtAppLifecycle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        // The window's own state already tells what the event reports.
        if (watched->isWindowType()) update();
        break;
    default: break;
    }
    // False lets the event travel on to its window; the filter only watches.
    return false;
}

void QtAppLifecycle::update() {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    // With no windows at all the loop leaves this true, so a process without windows counts as
    // away.
    bool everyWindowAway = true;
    for (const QWindow* window : windows)
        if (!isAway(*window)) everyWindowAway = false;
    // Nothing to tell before the application has shown anything.
    if (!state_ && everyWindowAway) return;
    const AppLifecycleState next = deriveAppLifecycleState(QGuiApplication::applicationState(), everyWindowAway);
    if (state_ == next) return;
    // Stored before publishing, so an observer that asks state() already gets the new value.
    state_ = next;
    changes_.publish(next);
}

}  // namespace app
