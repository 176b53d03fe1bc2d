/*
 * Keeps a snapshot of the session's state from three holders and derives every property from it. A
 * change in any holder rebuilds the whole snapshot, and only a differing one is stored, signalled
 * and followed by a refresh. That refresh lets the second effect pass the controls' visibility on
 * to the handler. Attaching happens in the first effect, which also supplies the cleanup that ends
 * the subscriptions.
 */
#include "feature/parts/classroom/mobile/ongoing/phone_ongoing_view_controller.h"

#include <tuple>
#include <utility>

#include "feature/parts/classroom/cubits/classroom_layout_cubit.h"

namespace app {

PhoneOngoingViewController::PhoneOngoingViewController(QObject* parent)
    : PhoneOngoingViewController(ViewServices(), parent) {}

PhoneOngoingViewController::PhoneOngoingViewController(ViewServices services, QObject* parent)
    : ViewController(std::move(services), parent) {
    effect([this] { return scope_.data(); },
           [this]() -> std::function<void()> { return scope_ ? attach(*scope_) : std::function<void()>(); });
    // The visibility bridge.
    effect([this] { return std::make_tuple(scope_.data(), attached_, inputs_.controlsVisible, handlerRevision_); },
           [this] {
               if (!attached_ || !usable()) return;
               if (handler_) handler_(inputs_.controlsVisible);
               else handlePhoneControlsVisibilityChanged(scope_->layout(), inputs_.controlsVisible);
           });
}

// Cleanup uses this class's own members and signal, so it must run before they are destroyed.
PhoneOngoingViewController::~PhoneOngoingViewController() { unmount(); }

void PhoneOngoingViewController::setScope(ClassroomScope* scope) {
    if (scope_ == scope) return;
    scope_ = scope;
    Q_EMIT scopeChanged();
    refresh();
}

void PhoneOngoingViewController::setLandscape(bool landscape) {
    if (landscape_ == landscape) return;
    landscape_ = landscape;
    // Only the insets depend on the orientation, and neither effect watches it, so no refresh is
    // needed.
    Q_EMIT changed();
}

void PhoneOngoingViewController::setVisibilityHandler(VisibilityHandler handler) {
    handler_ = std::move(handler);
    ++handlerRevision_;
    refresh();
}

std::function<void()> PhoneOngoingViewController::attach(ClassroomScope& scope) {
    if (!scope.isMounted()) return [] {};
    ongoingChanges_ = scope.ongoing().listen([this](const ClassroomOngoingCubitState&) { update(); });
    trtcChanges_ = scope.trtc().listen([this](const ClassroomTrtcCubitState&) { update(); });
    imChanges_ = scope.im().listen([this](const ClassroomImCubitState&) { update(); });
    attached_ = true;
    update();
    // The getters depend on attached_ as well, and update() stays silent when the snapshot equals
    // the previous one, so the signal is sent here in any case.
    Q_EMIT changed();
    return [this] {
        ongoingChanges_ = {};
        trtcChanges_ = {};
        imChanges_ = {};
        attached_ = false;
        Q_EMIT changed();
    };
}

void PhoneOngoingViewController::update() {
    // A scope that has gone has closed its holders: they are not read again.
    if (!usable()) return;
    PhoneOngoingInputs next;
    next.role = scope_->params().userType;
    next.controlsVisible = scope_->ongoing().state().isControlsVisible;
    next.learnerPresent = scope_->im().state().student().has_value();
    const ClassroomTrtcCubitState& media = scope_->trtc().state();
    next.localUserId = media.localUser.userId;
    next.screenShareUserId = media.screenShareUserId();
    // Holders report changes that do not matter here too; this stops them from reaching bindings
    // and the handler.
    if (next == inputs_) return;
    inputs_ = std::move(next);
    Q_EMIT changed();
    // The signal alone reaches only bindings; the visibility effect needs the refresh to see the
    // new snapshot.
    refresh();
}

void PhoneOngoingViewController::toggleControls() {
    if (!attached_ || !usable()) return;
    ClassroomOngoingCubit& ongoing = scope_->ongoing();
    ongoing.toggleControlsVisible(!ongoing.state().isControlsVisible);
}

}  // namespace app
