#include "feature/parts/classroom/ongoing/toolbar/toolbar_controller.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/settings_window/settings_window_manager.h"
#include "feature/parts/classroom/ongoing/toolbar/local_media_toggles.h"
#include "feature/parts/settings/settings_dialog.h"

namespace app {

ToolbarLook toolbarLook(const ClassroomParams& params, const ClassroomTrtcLocalUserState& localUser,
                        const ClassroomOngoingCubitState& toggles) {
    ToolbarLook look;
    look.capabilities = ClassroomOngoingCapabilities::resolve(params);
    look.microphoneOn = localUser.microphoneEnabled;
    look.cameraOn = localUser.cameraEnabled;
    look.screenShareOn = localUser.screenShareEnabled;
    look.shareAllowed = !(params.userType == TavrinUserType::teacher && !localUser.screenShareEnabled &&
                          !localUser.screenShareCaptureViewId);
    look.microphonePending = toggles.isTogglingMicrophone;
    look.cameraPending = toggles.isTogglingCamera;
    look.screenSharePending = toggles.isTogglingScreenShare;
    return look;
}

ToolbarController::ToolbarController(QObject* parent) : ToolbarController(ViewServices(), parent) {}

ToolbarController::ToolbarController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // Declared first, so its clean-up runs last: the manager goes with the toolbar.
    effect([this]() -> std::function<void()> {
        return [this] {
            std::unique_ptr<SettingsWindowManager> manager = std::move(settingsWindows_);
            const async::Context* context = this->services().context();
            if (manager && context) async::spawn(*context, [&] { return closeSettingsWindow(std::move(manager)); });
        };
    });
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
}

ToolbarController::~ToolbarController() { unmount(); }

void ToolbarController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

std::function<void()> ToolbarController::attach(ClassroomScope& scope) {
    if (!scope.isMounted()) return [] {};
    logger_ = &scope.logger();
    locale_ = &scope.locale();
    const ClassroomWindowServices& window = scope.windowServices();
    if (!settingsWindows_ && window.makeSettingsWindowManager) settingsWindows_ = window.makeSettingsWindowManager();
    trtcChanges_ = scope.trtc().listen([this](const ClassroomTrtcCubitState&) { update(); });
    toggleChanges_ = scope.ongoing().listen([this](const ClassroomOngoingCubitState&) { update(); });
    localeChanges_ = locale_->getLocaleStream([this](AppLocale) { Q_EMIT changed(); });
    update();
    Q_EMIT changed();
    return [this] {
        trtcChanges_ = {};
        toggleChanges_ = {};
        localeChanges_ = {};
    };
}

bool ToolbarController::usable() const { return scope_ && scope_->isMounted() && isMounted() && logger_; }

void ToolbarController::update() {
    // An unmounted scope's holders are closed: nothing to read.
    if (!scope_ || !scope_->isMounted()) return;
    ToolbarLook next = toolbarLook(scope_->params(), scope_->trtc().state().localUser, scope_->ongoing().state());
    if (next == look_) return;
    look_ = next;
    Q_EMIT changed();
}

QString ToolbarController::microphoneLabel() const {
    if (!locale_) return {};
    const auto& texts = locale_->t().classroom_ongoing.toolbar;
    return look_.microphoneOn ? texts.closeMicrophone() : texts.openMicrophone();
}

QString ToolbarController::cameraLabel() const {
    if (!locale_) return {};
    const auto& texts = locale_->t().classroom_ongoing.toolbar;
    return look_.cameraOn ? texts.stopVideo() : texts.startVideo();
}

QString ToolbarController::screenShareLabel() const {
    if (!locale_) return {};
    const auto& texts = locale_->t().classroom_ongoing.toolbar;
    return look_.screenShareOn ? texts.stopSharing() : texts.shareScreen();
}

QString ToolbarController::moreSettingsLabel() const {
    return locale_ ? locale_->t().classroom_ongoing.toolbar.moreSettings() : QString();
}

void ToolbarController::pressMicrophone() { pressLocalMedia(ClassroomTrtcLocalMediaType::microphone); }

void ToolbarController::pressCamera() { pressLocalMedia(ClassroomTrtcLocalMediaType::camera); }

void ToolbarController::pressLocalMedia(ClassroomTrtcLocalMediaType type) {
    if (!usable()) return;
    const ClassroomTrtcLocalUserState& local = scope_->trtc().state().localUser;
    const bool on = type == ClassroomTrtcLocalMediaType::microphone ? local.microphoneEnabled : local.cameraEnabled;
    launch(&runLocalMediaToggle, scope_, logger_, locale_, type, !on);
}

void ToolbarController::pressScreenShare() {
    if (!usable()) return;
    const ClassroomTrtcLocalUserState& local = scope_->trtc().state().localUser;
    const ToolbarLook look = toolbarLook(scope_->params(), local, scope_->ongoing().state());
    if (!look.capabilities.canShareScreen || !look.shareAllowed) return;
    const std::optional<std::string> captureId = scope_->params().userType == TavrinUserType::teacher
                                                     ? local.screenShareCaptureViewId
                                                     : std::nullopt;
    launch(&runScreenShareToggle, scope_, logger_, locale_, !local.screenShareEnabled, captureId);
}

void ToolbarController::pressMoreSettings() {
    if (!usable()) return;
    launch(&openSettings, scope_, logger_, scope_->params().userId);
}

QCoro::Task<void> ToolbarController::openSettings(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                                  std::string userId) {
    try {
        if (!scope || !scope->isMounted()) co_return;
        QCoro::Task<void> dialog =
            showDesktopSettingsDialog(scope->dialogs(), SettingsDialogRequest{std::nullopt, std::move(userId)});
        co_await std::move(dialog);
    } catch (...) {
        if (view.services().open())
            logger->debug("Failed to open the settings dialog: " + Logger::describe(std::current_exception()) + "\n" +
                          currentStackTrace());
    }
}

QCoro::Task<void> ToolbarController::closeSettingsWindow(std::unique_ptr<SettingsWindowManager> manager) {
    QCoro::Task<void> closing = manager->closeWindow();
    co_await std::move(closing);
}

}  // namespace app
