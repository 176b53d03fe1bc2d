#pragma once
// The application lifecycle on this platform, from QGuiApplication: its
// application state gives resumed (active), inactive, hidden and paused
// (suspended); the application counts as hidden as well while every window
// of the process is minimised, not shown or not exposed. No state is known
// until a window of the process has been exposed.
#include <QObject>

#include <optional>

#include "core/utils/app_presence_watcher.h"

namespace app {

// The state for an application state of Qt; everyWindowAway: every window
// of the process is minimised, not shown or not exposed.
AppLifecycleState deriveAppLifecycleState(Qt::ApplicationState applicationState, bool everyWindowAway);

class QtAppLifecycle final : public QObject, public AppLifecycle {
public:
    // Needs the QGuiApplication; follows it until destroyed.
    QtAppLifecycle();
    ~QtAppLifecycle() override;

    std::optional<AppLifecycleState> state() const override { return state_; }
    [[nodiscard]] async::Subscription observe(std::function<void(AppLifecycleState)> fn) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Reads the application's state and windows again; announces a change.
    void update();

    std::optional<AppLifecycleState> state_;
    async::Broadcast<AppLifecycleState> changes_;
};

}  // namespace app
