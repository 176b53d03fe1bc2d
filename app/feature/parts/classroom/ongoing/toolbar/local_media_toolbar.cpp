/*
 * Condenses the session's media state into one ToolbarLook that QML reads, and turns presses into
 * toggle tasks. Setting a scope refreshes the effect keyed on it, and attach() then subscribes to
 * the media, toggle and language changes. Media and toggle changes recompute the look and signal
 * only when something differs. Presses do not rely on the stored look: they read the holders again
 * and launch a task with the target state.
 */
#include "feature/parts/classroom/ongoing/toolbar/local_media_toolbar.h"

#include <optional>
#include <string>
#include <utility>

#include "core/i18n/locale_settings.h"
#include "feature/parts/classroom/ongoing/toolbar/local_media_toggles.h"

namespace app {

// Depends on nothing but its arguments, so update() and pressScreenShare() judge the buttons by
// the same rules.
ToolbarLook toolbarLook(const ClassroomParams& params, const ClassroomTrtcLocalUserState& localUser,
                        const ClassroomOngoingCubitState& toggles) {
    ToolbarLook look;
    look.capabilities = ClassroomOngoingCapabilities::resolve(params);
    look.microphoneOn = localUser.microphoneEnabled;
    look.cameraOn = localUser.cameraEnabled;
    look.screenShareOn = localUser.screenShareEnabled;
    // For a teacher who is not sharing and has no capture view id, all three terms hold and the
    // result is false. Once the id arrives the last term fails, and while sharing runs the second
    // one does, so both give true.
    look.shareAllowed = !(params.userType == TavrinUserType::teacher && !localUser.screenShareEnabled &&
                          !localUser.screenShareCaptureViewId);
    look.microphonePending = toggles.isTogglingMicrophone;
    look.cameraPending = toggles.isTogglingCamera;
    look.screenSharePending = toggles.isTogglingScreenShare;
    return look;
}

LocalMediaToolbarController::LocalMediaToolbarController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    // The key is the raw scope pointer; an empty function means there is nothing to undo when no
    // scope is set.
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
}

// A subclass such as ToolbarController has already unmounted by now, so unmount() has to tolerate
// a second call.
LocalMediaToolbarController::~LocalMediaToolbarController() { unmount(); }

void LocalMediaToolbarController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    // Stored before the signal and the refresh, since both the scope getter and the effect's key
    // read scope_.
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

std::function<void()> LocalMediaToolbarController::attach(ClassroomScope& scope) {
    if (!scope.isMounted()) return [] {};
    // Set before the language subscription, which goes through locale_. The cleanup leaves both
    // pointers in place, so labels still resolve after a detach.
    logger_ = &scope.logger();
    locale_ = &scope.locale();
    attached(scope);
    trtcChanges_ = scope.trtc().listen([this](const ClassroomTrtcCubitState&) { update(); });
    toggleChanges_ = scope.ongoing().listen([this](const ClassroomOngoingCubitState&) { update(); });
    localeChanges_ = locale_->getLocaleStream([this](AppLocale) { Q_EMIT changed(); });
    // Read after subscribing, so the look starts from the current state and not from the next
    // change.
    update();
    // Needed even when update() found no difference: the labels depend on locale_, which is not
    // part of the look, and would otherwise stay empty in QML.
    Q_EMIT changed();
    return [this] {
        trtcChanges_ = {};
        toggleChanges_ = {};
        localeChanges_ = {};
    };
}

bool LocalMediaToolbarController::usable() const {
    // logger_ is set only in attach(), together with locale_, so testing it also covers the locale
    // pointer that a failed press dereferences.
    return scope_ && scope_->isMounted() && isMounted() && logger_;
}

void LocalMediaToolbarController::update() {
    // An unmounted scope's holders are closed: nothing to read.
    if (!scope_ || !scope_->isMounted()) return;
    ToolbarLook next = toolbarLook(scope_->params(), scope_->trtc().state().localUser, scope_->ongoing().state());
    // Called before the comparison and not inside it, so the subclass refreshes its own values
    // even when the look has already changed.
    const bool more = readMore(*scope_);
    if (next == look_ && !more) return;
    look_ = next;
    Q_EMIT changed();
}

QString LocalMediaToolbarController::cameraLabel() const {
    if (!locale_) return {};
    const auto& texts = locale_->t().classroom_ongoing.toolbar;
    return look_.cameraOn ? texts.stopVideo() : texts.startVideo();
}

QString LocalMediaToolbarController::screenShareLabel() const {
    if (!locale_) return {};
    const auto& texts = locale_->t().classroom_ongoing.toolbar;
    return look_.screenShareOn ? texts.stopSharing() : texts.shareScreen();
}

void LocalMediaToolbarController::pressMicrophone() { pressLocalMedia(ClassroomTrtcLocalMediaType::microphone); }

void LocalMediaToolbarController::pressCamera() { pressLocalMedia(ClassroomTrtcLocalMediaType::camera); }

void LocalMediaToolbarController::pressLocalMedia(ClassroomTrtcLocalMediaType type) {
    if (!usable()) return;
    const ClassroomTrtcLocalUserState& local = scope_->trtc().state().localUser;
    // The target is the opposite of the device's state now: with the camera on, `on` is true and
    // the task is launched with enable false.
    const bool on = type == ClassroomTrtcLocalMediaType::microphone ? local.microphoneEnabled : local.cameraEnabled;
    launch(&runLocalMediaToggle, scope_, logger_, locale_, type, !on);
}

void LocalMediaToolbarController::pressScreenShare() {
    if (!usable()) return;
    const ClassroomTrtcLocalUserState& local = scope_->trtc().state().localUser;
    // Computed afresh because look_ may lag behind the holders. The role check stays here, so an
    // override of shareMayToggle() cannot grant sharing to a role without the capability.
    const ToolbarLook look = toolbarLook(scope_->params(), local, scope_->ongoing().state());
    if (!look.capabilities.canShareScreen || !shareMayToggle(look)) return;
    const std::optional<std::string> captureId = scope_->params().userType == TavrinUserType::teacher
                                                     ? local.screenShareCaptureViewId
                                                     : std::nullopt;
    launch(&runScreenShareToggle, scope_, logger_, locale_, !local.screenShareEnabled, captureId);
}

}  // namespace app
