/*
 * Closes a settings window on the main window's side by forgetting its id and taking the closer
 * off the exit manager. The work runs on the shared State, which the coroutines hold, so a close
 * can end after the manager has gone.
 */
#include "settings_window_manager.h"

#include "async/async.h"
#include "feature/utils/desktop_app_exit_manager.h"

namespace app {

struct SettingsWindowManager::State {
    DesktopAppExitManager* exitManager = nullptr;
    // The key this manager's closer would be registered under.
    const SettingsWindowManager* owner = nullptr;
    async::SharedResult<void> closing{async::singleFlight};
    std::optional<std::int64_t> windowId;
};

namespace {

using StatePtr = std::shared_ptr<SettingsWindowManager::State>;

QCoro::Task<void> closeNow(StatePtr s) {
    s->windowId.reset();
    if (s->owner) s->exitManager->unregisterChildWindowCloser(s->owner);
    co_return;
}

QCoro::Task<void> closeOnce(StatePtr s) {
    auto closing = s->closing.get([s] { return closeNow(s); });
    co_await std::move(closing);
}

}  // namespace

SettingsWindowManager::SettingsWindowManager(DesktopAppExitManager& exitManager) : state_(std::make_shared<State>()) {
    state_->exitManager = &exitManager;
    state_->owner = this;
}

// Without the owner key, a close that reaches its work after this point leaves the exit manager
// alone.
SettingsWindowManager::~SettingsWindowManager() { state_->owner = nullptr; }

QCoro::Task<void> SettingsWindowManager::closeWindow() { return closeOnce(state_); }

std::optional<std::int64_t> SettingsWindowManager::settingsWindowId() const { return state_->windowId; }

}  // namespace app
