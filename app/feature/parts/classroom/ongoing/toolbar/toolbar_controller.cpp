/*
 * Adds the microphone label, the settings dialog and a settings-window manager to the shared
 * toolbar. The base calls attached() for a mounted scope, which makes the manager; the cleanup of
 * the constructor's effect gives it up to a closing task. The coroutines are static and take what
 * they need by value, so they never touch the controller.
 */
#include "feature/parts/classroom/ongoing/toolbar/toolbar_controller.h"

#include <exception>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/packages/settings_window/settings_window_manager.h"
#include "feature/parts/settings/settings_dialog.h"

namespace app {

ToolbarController::ToolbarController(QObject* parent) : ToolbarController(ViewServices(), parent) {}

ToolbarController::ToolbarController(ViewServices services, QObject* parent)
    : LocalMediaToolbarController(std::move(services), parent) {
    // The manager goes with the toolbar.
    effect([this]() -> std::function<void()> {
        return [this] {
            // Moved out first, so the member is null afterwards and a later attach can make a new
            // manager. Without a context no closing task is started and the manager is simply
            // destroyed here.
            std::unique_ptr<SettingsWindowManager> manager = std::move(settingsWindows_);
            // Written with this-> because the bare name is the constructor's parameter, which has
            // been moved from.
            const async::Context* context = this->services().context();
            if (manager && context) async::spawn(*context, [&] { return closeSettingsWindow(std::move(manager)); });
        };
    });
}

// Has to happen here and not only in the base destructor: the cleanup reads settingsWindows_,
// which is destroyed before the base destructor runs.
ToolbarController::~ToolbarController() { unmount(); }

void ToolbarController::attached(ClassroomScope& scope) {
    const ClassroomWindowServices& window = scope.windowServices();
    // A second scope finds the manager already there and keeps it. The factory may be empty, in
    // which case the toolbar has none.
    if (!settingsWindows_ && window.makeSettingsWindowManager) settingsWindows_ = window.makeSettingsWindowManager();
}

QString ToolbarController::microphoneLabel() const {
    if (!locale()) return {};
    const auto& texts = locale()->t().classroom_ongoing.toolbar;
    return microphoneOn() ? texts.closeMicrophone() : texts.openMicrophone();
}

QString ToolbarController::moreSettingsLabel() const {
    return locale() ? locale()->t().classroom_ongoing.toolbar.moreSettings() : QString();
}

void ToolbarController::pressMoreSettings() {
    if (!usable()) return;
    launch(&openSettings, QPointer<ClassroomScope>(scope()), logger(), scope()->params().userId);
}

QCoro::Task<void> ToolbarController::openSettings(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                                  std::string userId) {
    try {
        if (!scope || !scope->isMounted()) co_return;
        QCoro::Task<void> dialog =
            showDesktopSettingsDialog(scope->dialogs(), SettingsDialogRequest{std::nullopt, std::move(userId)});
        co_await std::move(dialog);
    } catch (...) {
        // The logger is the window's, so it is used only while the services are open. Unlike a
        // failed toggle, this failure shows no toast.
        if (view.services().open())
            logger->debug("Failed to open the settings dialog: " + Logger::describe(std::current_exception()) + "\n" +
                          currentStackTrace());
    }
}

QCoro::Task<void> ToolbarController::closeSettingsWindow(std::unique_ptr<SettingsWindowManager> manager) {
    // The manager is a parameter and so lives in the coroutine's frame, which keeps it in
    // existence until its own closing task has finished.
    QCoro::Task<void> closing = manager->closeWindow();
    co_await std::move(closing);
}

}  // namespace app
