/*
 * Adds to the shared media toolbar the controls' visibility, read from the session's ongoing
 * state, and the gestures that ask that state to show them again.
 */
#include "feature/parts/classroom/mobile/toolbar/phone_toolbar_controller.h"

#include <utility>

#include "core/i18n/locale_settings.h"

namespace app {

PhoneToolbarController::PhoneToolbarController(QObject* parent) : PhoneToolbarController(ViewServices(), parent) {}

PhoneToolbarController::PhoneToolbarController(ViewServices services, QObject* parent)
    : LocalMediaToolbarController(std::move(services), parent) {}

// Unmounts while this class's members and its readMore() override still exist; the base destructor
// would run too late for both.
PhoneToolbarController::~PhoneToolbarController() { unmount(); }

// Returns true only when the cached visibility changed.
bool PhoneToolbarController::readMore(ClassroomScope& scope) {
    const bool visible = scope.ongoing().state().isControlsVisible;
    if (visible == controlsVisible_) return false;
    controlsVisible_ = visible;
    return true;
}

QString PhoneToolbarController::microphoneLabel() const {
    if (!locale()) return {};
    const auto& texts = locale()->t().classroom_ongoing.toolbar;
    return microphoneOn() ? texts.mute() : texts.unmute();
}

void PhoneToolbarController::showControls() {
    if (!scope() || !scope()->isMounted() || !isMounted()) return;
    scope()->ongoing().toggleControlsVisible(true);
}

void PhoneToolbarController::swipeEnded(double velocityY) {
    // Upward is negative: -450 shows the controls, while -300 exactly, or a downward 450, does
    // nothing.
    if (velocityY < kShowSwipeVelocity) showControls();
}

}  // namespace app
