#include "feature/parts/classroom/mobile/toolbar/phone_toolbar_controller.h"

#include <optional>
#include <string>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/parts/classroom/ongoing/toolbar/local_media_toggles.h"

namespace app {

PhoneToolbarController::PhoneToolbarController(QObject* parent) : PhoneToolbarController(ViewServices(), parent) {}

PhoneToolbarController::PhoneToolbarController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
}

PhoneToolbarController::~PhoneToolbarController() { unmount(); }

void PhoneToolbarController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

std::function<void()> PhoneToolbarController::attach(ClassroomScope& scope) {
    if (!scope.isMounted()) return [] {};
    logger_ = &scope.logger();
    locale_ = &scope.locale();
    trtcChanges_ = scope.trtc().listen([this](const ClassroomTrtcCubitState&) { update(); });
    ongoingChanges_ = scope.ongoing().listen([this](const ClassroomOngoingCubitState&) { update(); });
    localeChanges_ = locale_->getLocaleStream([this](AppLocale) { Q_EMIT changed(); });
    update();
    Q_EMIT changed();
    return [this] {
        trtcChanges_ = {};
        ongoingChanges_ = {};
        localeChanges_ = {};
    };
}

bool PhoneToolbarController::usable() const { return scope_ && scope_->isMounted() && isMounted() && logger_; }

void PhoneToolbarController::update() {
    // A scope that has gone has closed its holders: they are not read again.
    if (!scope_ || !scope_->isMounted()) return;
    const ClassroomOngoingCubitState& ongoing = scope_->ongoing().state();
    ToolbarLook next = toolbarLook(scope_->params(), scope_->trtc().state().localUser, ongoing);
    if (next == look_ && ongoing.isControlsVisible == controlsVisible_) return;
    look_ = next;
    controlsVisible_ = ongoing.isControlsVisible;
    Q_EMIT changed();
}

QString PhoneToolbarController::microphoneLabel() const {
    if (!locale_) return {};
    const auto& texts = locale_->t().classroom_ongoing.toolbar;
    return look_.microphoneOn ? texts.mute() : texts.unmute();
}

QString PhoneToolbarController::cameraLabel() const {
    if (!locale_) return {};
    const auto& texts = locale_->t().classroom_ongoing.toolbar;
    return look_.cameraOn ? texts.stopVideo() : texts.startVideo();
}

QString PhoneToolbarController::screenShareLabel() const {
    if (!locale_) return {};
    const auto& texts = locale_->t().classroom_ongoing.toolbar;
    return look_.screenShareOn ? texts.stopSharing() : texts.shareScreen();
}

void PhoneToolbarController::pressMicrophone() { pressLocalMedia(ClassroomTrtcLocalMediaType::microphone); }

void PhoneToolbarController::pressCamera() { pressLocalMedia(ClassroomTrtcLocalMediaType::camera); }

void PhoneToolbarController::pressLocalMedia(ClassroomTrtcLocalMediaType type) {
    if (!usable()) return;
    const ClassroomTrtcLocalUserState& local = scope_->trtc().state().localUser;
    const bool on = type == ClassroomTrtcLocalMediaType::microphone ? local.microphoneEnabled : local.cameraEnabled;
    launch(&runLocalMediaToggle, scope_, logger_, locale_, type, !on);
}

void PhoneToolbarController::pressScreenShare() {
    if (!usable()) return;
    if (!ClassroomOngoingCapabilities::resolve(scope_->params()).canShareScreen) return;
    const ClassroomTrtcLocalUserState& local = scope_->trtc().state().localUser;
    const std::optional<std::string> captureId = scope_->params().userType == TavrinUserType::teacher
                                                     ? local.screenShareCaptureViewId
                                                     : std::nullopt;
    launch(&runScreenShareToggle, scope_, logger_, locale_, !local.screenShareEnabled, captureId);
}

void PhoneToolbarController::showControls() {
    if (!scope_ || !scope_->isMounted() || !isMounted()) return;
    scope_->ongoing().toggleControlsVisible(true);
}

void PhoneToolbarController::swipeEnded(double velocityY) {
    if (velocityY < kShowSwipeVelocity) showControls();
}

}  // namespace app
