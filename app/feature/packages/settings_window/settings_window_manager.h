#pragma once
// The main window's side of a settings window. Nothing in this application
// opens a settings window, so the manager never has one: closing it only
// forgets the (absent) window and takes the manager's closer off the exit
// manager. It sends nothing.
//
// One per owner (the session toolbar makes one and closes it when it goes),
// on the main window's thread. The close is single flight.
#include <cstdint>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace app {

class DesktopAppExitManager;

class SettingsWindowManager {
public:
    // The exit manager of the main window; it must outlive the manager.
    explicit SettingsWindowManager(DesktopAppExitManager& exitManager);
    ~SettingsWindowManager();
    SettingsWindowManager(const SettingsWindowManager&) = delete;
    SettingsWindowManager& operator=(const SettingsWindowManager&) = delete;

    // A close under way is returned to a second caller; otherwise forgets the
    // settings window and removes this manager's closer from the exit manager.
    QCoro::Task<void> closeWindow();

    // The settings window's multi-window id; always none in this application.
    std::optional<std::int64_t> settingsWindowId() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace app
