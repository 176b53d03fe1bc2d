#include "feature/parts/classroom/ongoing/toolbar/toolbar_controller.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "core/logger/logger.h"
#include "feature/cubits/settings_cubit.h"
#include "feature/packages/settings_window/settings_window_manager.h"
#include "feature/parts/classroom/ongoing/consultant_share_layout.h"
#include "feature/parts/classroom/im/classroom_im_state.h"
#include "feature/parts/settings/settings_dialog.h"

namespace app {

namespace {

std::shared_ptr<ClassroomTrtcCubit> lockHolder(const std::weak_ptr<ClassroomTrtcCubit>& trtc) {
    std::shared_ptr<ClassroomTrtcCubit> media = trtc.lock();
    if (!media) throw std::runtime_error("The media room holder has closed.");
    return media;
}

// A failed press: the debug line while the window lives, the toast while
// the toolbar is mounted.
void reportToggleFailure(const ViewHandle& view, Logger* logger, const LocaleSettings* locale, const char* what,
                         bool enabling, const std::exception_ptr& error, ClassroomTrtcLocalMediaType type) {
    if (!view.services().open()) return;
    logger->debug(what + Logger::describe(error) + "\n" + currentStackTrace());
    if (view.alive()) view.toast().error(getClassroomTrtcLocalMediaFailureMessage(enabling, error, type, *locale));
}

}  // namespace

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
    launch(&toggleLocalMedia, scope_, logger_, locale_, type, !on);
}

void ToolbarController::pressScreenShare() {
    if (!usable()) return;
    const ClassroomTrtcLocalUserState& local = scope_->trtc().state().localUser;
    const ToolbarLook look = toolbarLook(scope_->params(), local, scope_->ongoing().state());
    if (!look.capabilities.canShareScreen || !look.shareAllowed) return;
    const std::optional<std::string> captureId = scope_->params().userType == TavrinUserType::teacher
                                                     ? local.screenShareCaptureViewId
                                                     : std::nullopt;
    launch(&toggleScreenShare, scope_, logger_, locale_, !local.screenShareEnabled, captureId);
}

void ToolbarController::pressMoreSettings() {
    if (!usable()) return;
    launch(&openSettings, scope_, logger_, scope_->params().userId);
}

QCoro::Task<void> ToolbarController::toggleLocalMedia(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                                      const LocaleSettings* locale, ClassroomTrtcLocalMediaType type,
                                                      bool enable) {
    const bool microphone = type == ClassroomTrtcLocalMediaType::microphone;
    try {
        if (!scope || !scope->isMounted()) co_return;
        const std::weak_ptr<ClassroomTrtcCubit> trtc = scope->trtc().weak_from_this();
        // The holder for starting the call; the call's task is awaited
        // without keeping the holder (its close ends what it runs).
        ClassroomOngoingCubit::Action action = [trtc, enable, microphone]() -> QCoro::Task<void> {
            std::shared_ptr<ClassroomTrtcCubit> media = lockHolder(trtc);
            return microphone ? media->setLocalMicrophoneEnabled(enable) : media->setLocalCameraEnabled(enable);
        };
        QCoro::Task<void> request = microphone ? scope->ongoing().requestToggleMicrophone(std::move(action))
                                               : scope->ongoing().requestToggleCamera(std::move(action));
        co_await std::move(request);
    } catch (...) {
        reportToggleFailure(view, logger, locale, microphone ? "Failed to toggle microphone: " : "Failed to toggle camera: ",
                            enable, std::current_exception(), type);
    }
}

QCoro::Task<void> ToolbarController::toggleScreenShare(ViewHandle view, QPointer<ClassroomScope> scope, Logger* logger,
                                                       const LocaleSettings* locale, bool target,
                                                       std::optional<std::string> captureId) {
    try {
        if (!scope || !scope->isMounted()) co_return;
        const std::weak_ptr<ClassroomTrtcCubit> trtc = scope->trtc().weak_from_this();
        ClassroomOngoingCubit::Action action = [trtc, target, captureId]() -> QCoro::Task<void> {
            return lockHolder(trtc)->setLocalScreenShareEnabled(target, captureId, std::nullopt);
        };
        QCoro::Task<void> request = scope->ongoing().requestToggleScreenShare(std::move(action));
        co_await std::move(request);
        // The session's holders are closed once the screen has gone: no
        // layout to tell anyone about.
        if (target && scope && scope->isMounted()) followShareStart(view, *scope);
    } catch (...) {
        reportToggleFailure(view, logger, locale, "Failed to toggle screen share: ", target, std::current_exception(),
                            ClassroomTrtcLocalMediaType::screenShare);
    }
}

void ToolbarController::followShareStart(const ViewHandle& view, ClassroomScope& scope) {
    ClassroomImCubit& im = scope.im();
    if (scope.params().userType != TavrinUserType::consultant) {
        ClassroomImState delta;
        delta.trainingAppSize = im.state().localTrainingAppSize.value_or(ClassroomTrainingAppSize::tabletPortrait);
        delta.trainingAppSizeCustomAspectRatio = im.state().localTrainingAppSizeCustomAspectRatioOrDefault();
        im.syncState(delta);
        return;
    }
    SettingsCubit* settings = scope.windowServices().settings;
    const SettingsCubitState values = settings ? settings->state() : SettingsCubitState{};
    const async::Context* context = view.services().context();
    if (!context) return;
    applyConsultantShareLayout(im, scope.trtc(), static_cast<double>(values.subStreamResolutionMaximumPixels()),
                               values.subStreamFps(), *context);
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
