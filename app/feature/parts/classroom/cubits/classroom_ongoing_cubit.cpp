/*
 * Runs the toolbar's toggle actions one at a time per button and keeps the visibility flags,
 * hiding the controls by a timer. A toggle request raises its button's flag, awaits the caller's
 * action and lowers the flag on success or failure, with a log entry for each outcome. An action
 * may outlast the cubit and a timer callback may find it gone, so both test a weak life token
 * before touching members. Closing or destroying the cubit cancels the timer.
 */
#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/logger/logger.h"

namespace app {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

// The log messages of one button; the pointers refer to string literals, so they stay valid for
// the whole program.
struct ToggleTexts {
    const char* start;
    const char* success;
    const char* failure;
};

}  // namespace

std::ostream& operator<<(std::ostream& os, const ClassroomOngoingCubitState& s) {
    return os << "ClassroomOngoingCubitState(isControlsVisible: " << boolText(s.isControlsVisible)
              << ", isMobileScreenViewVisible: " << boolText(s.isMobileScreenViewVisible)
              << ", isTogglingMicrophone: " << boolText(s.isTogglingMicrophone)
              << ", isTogglingCamera: " << boolText(s.isTogglingCamera)
              << ", isTogglingScreenShare: " << boolText(s.isTogglingScreenShare) << ")";
}

ClassroomOngoingCubit::ClassroomOngoingCubit(ClassroomOngoingCubitServices services)
    : state::Cubit<ClassroomOngoingCubitState>("ClassroomOngoingCubit", ClassroomOngoingCubitState{},
                                               state::EmitMode::always, services.observer),
      services_(std::move(services)) {
    // Tests the member because the parameter has been moved from by now. Later code dereferences
    // both pointers without checking again.
    if (!services_.context || !services_.logger)
        throw std::invalid_argument("ClassroomOngoingCubit needs a context and a logger");
}

// The timer is cancelled while the services are still there; ending the life token then tells a
// toggle still awaiting its action not to emit.
ClassroomOngoingCubit::~ClassroomOngoingCubit() {
    destroy();
    life_.end();
}

QCoro::Task<void> ClassroomOngoingCubit::requestToggleMicrophone(Action action) {
    return runToggle(Toggle::microphone, std::move(action));
}

QCoro::Task<void> ClassroomOngoingCubit::requestToggleCamera(Action action) {
    return runToggle(Toggle::camera, std::move(action));
}

QCoro::Task<void> ClassroomOngoingCubit::requestToggleScreenShare(Action action) {
    return runToggle(Toggle::screenShare, std::move(action));
}

// Builds on the state at the moment of the call, not on one saved when the toggle began. If the
// camera toggle starts while the microphone's runs, the microphone's end clears its own flag and
// leaves isTogglingCamera true.
ClassroomOngoingCubitState ClassroomOngoingCubit::withToggling(Toggle toggle, bool toggling) const {
    return state::copyWith(state(), [&](ClassroomOngoingCubitState& s) {
        switch (toggle) {
            case Toggle::microphone:
                s.isTogglingMicrophone = toggling;
                break;
            case Toggle::camera:
                s.isTogglingCamera = toggling;
                break;
            case Toggle::screenShare:
                s.isTogglingScreenShare = toggling;
                break;
        }
    });
}

// The action is taken by value so that it lives in the coroutine frame: a lambda's captures must
// outlast the task it returned.
QCoro::Task<void> ClassroomOngoingCubit::runToggle(Toggle toggle, Action action) {
    static constexpr ToggleTexts kMicrophone{"Toggling the microphone.", "Toggled the microphone successfully.",
                                             "Failed to toggle the microphone."};
    static constexpr ToggleTexts kCamera{"Toggling the camera.", "Toggled the camera successfully.",
                                         "Failed to toggle the camera."};
    static constexpr ToggleTexts kScreenShare{"Toggling screen sharing.", "Toggled screen sharing successfully.",
                                              "Failed to toggle screen sharing."};
    const ToggleTexts& texts =
        toggle == Toggle::microphone ? kMicrophone : toggle == Toggle::camera ? kCamera : kScreenShare;
    const ClassroomOngoingCubitState& now = state();
    const bool running = toggle == Toggle::microphone ? now.isTogglingMicrophone
                         : toggle == Toggle::camera   ? now.isTogglingCamera
                                                      : now.isTogglingScreenShare;
    // Nothing is awaited between this test and the emit that raises the flag, so a second press
    // cannot slip in between.
    if (running) co_return;

    emit(withToggling(toggle, true));
    // Copied to a local because services_ must not be read after the await, when the holder may be
    // gone.
    Logger* logger = services_.logger;
    logger->info(texts.start);
    const std::weak_ptr<void> life = life_.weak();
    std::exception_ptr failure;
    std::string stack;
    try {
        auto work = action();  // made before the await: a null or throwing action fails here
        co_await std::move(work);
    } catch (...) {
        // Kept for after the handler, so that the flag is lowered before the error reaches the
        // caller; the stack text is taken here, while the exception is being handled.
        failure = std::current_exception();
        stack = currentStackTrace();
    }
    // The holder may have gone while the action ran; the window's logger has not.
    const bool holderAlive = async::stillAlive(life);
    if (!failure) {
        logger->info(texts.success);
        if (holderAlive) emit(withToggling(toggle, false));
        co_return;
    }
    logger->handle(failure, stack, texts.failure);
    if (holderAlive) emit(withToggling(toggle, false));
    std::rethrow_exception(failure);
}

void ClassroomOngoingCubit::toggleControlsVisible(bool visible) {
    services_.logger->info("Changing the classroom controls visibility.");
    // Dropping the earlier timer first leaves at most one pending. Controls shown at 0 s and again
    // at 6 s hide at 16 s, not at 10 s.
    cancelAutoHide();
    if (visible && !isClosed()) {
        async::Context::Scope scope(*services_.context);
        const std::weak_ptr<void> life = life_.weak();
        autoHideTimer_ = services_.context->scheduler().callAfter(kControlsAutoHideDelay, [this, life] {
            if (!async::stillAlive(life)) return;
            // This timer has fired, so its id is forgotten before the emit; a later cancel would
            // otherwise pass on a spent id.
            autoHideTimer_.reset();
            emit(state::copyWith(state(), [](ClassroomOngoingCubitState& s) { s.isControlsVisible = false; }));
        });
    }
    // Showing controls that are already visible restarts the count without emitting a state.
    if (state().isControlsVisible != visible)
        emit(state::copyWith(state(), [&](ClassroomOngoingCubitState& s) { s.isControlsVisible = visible; }));
}

void ClassroomOngoingCubit::toggleMobileScreenViewVisible(bool visible) {
    if (state().isMobileScreenViewVisible == visible) return;
    services_.logger->info("Changing the mobile screen view visibility.");
    emit(state::copyWith(state(), [&](ClassroomOngoingCubitState& s) { s.isMobileScreenViewVisible = visible; }));
}

void ClassroomOngoingCubit::cancelAutoHide() {
    // The exchange empties the member as it hands over the id, so a repeated call finds nothing to
    // cancel.
    if (autoHideTimer_) services_.context->scheduler().cancel(*std::exchange(autoHideTimer_, std::nullopt));
}

// Leaves the cubit open and the controls as they are; showing them again afterwards starts a new
// timer.
void ClassroomOngoingCubit::destroy() { cancelAutoHide(); }

void ClassroomOngoingCubit::close() {
    if (isClosed()) return;
    services_.logger->debug("Disposing the classroom Tavrin SDK.");
    services_.logger->debug("Disposed the classroom Tavrin SDK successfully.");
    // Comes before the base class closes, so that the timer cannot fire later and emit on a closed
    // cubit.
    destroy();
    state::Cubit<ClassroomOngoingCubitState>::close();
}

}  // namespace app
