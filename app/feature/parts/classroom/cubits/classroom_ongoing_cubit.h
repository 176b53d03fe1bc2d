#pragma once
// The running session's toolbar state: the microphone, camera and
// screen-share buttons guarded against double presses (one action of each at
// a time), the visibility of the controls with their automatic hide, and the
// participant-card overlay of the small-screen layouts.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include <qcoro/qcorotask.h>

#include "async/async.h"
#include "state/cubit.h"

namespace app {

class Logger;

// Compared by identity: every emission is a new record.
struct ClassroomOngoingCubitState {
    bool isControlsVisible = true;
    bool isMobileScreenViewVisible = true;
    bool isTogglingMicrophone = false;
    bool isTogglingCamera = false;
    bool isTogglingScreenShare = false;
};

// "ClassroomOngoingCubitState(isControlsVisible: true, ...)".
std::ostream& operator<<(std::ostream& os, const ClassroomOngoingCubitState& s);

// What the holder uses of its window.
struct ClassroomOngoingCubitServices {
    const async::Context* context = nullptr;  // required: the auto-hide timer
    Logger* logger = nullptr;                 // required
    state::StateObserver* observer = nullptr;
};

class ClassroomOngoingCubit : public state::Cubit<ClassroomOngoingCubitState> {
public:
    // The caller's work behind a toolbar button.
    using Action = std::function<QCoro::Task<void>()>;

    static constexpr std::chrono::seconds kControlsAutoHideDelay{10};

    explicit ClassroomOngoingCubit(ClassroomOngoingCubitServices services);
    ~ClassroomOngoingCubit() override;

    // Each runs the action unless one of the same button still runs (then it
    // completes at once without running it), and completes when the action
    // is done. A failing action is logged and its error raised to the caller.
    QCoro::Task<void> requestToggleMicrophone(Action action);
    QCoro::Task<void> requestToggleCamera(Action action);
    QCoro::Task<void> requestToggleScreenShare(Action action);

    // Shows or hides the controls. Showing (again) starts the count to the
    // automatic hide from the beginning; hiding cancels it.
    void toggleControlsVisible(bool visible);
    void toggleMobileScreenViewVisible(bool visible);

    // Cancels the automatic hide; the leave clean-up calls it, and close().
    void destroy();
    void close() override;

private:
    enum class Toggle { microphone, camera, screenShare };
    QCoro::Task<void> runToggle(Toggle toggle, Action action);
    ClassroomOngoingCubitState withToggling(Toggle toggle, bool toggling) const;
    void cancelAutoHide();

    ClassroomOngoingCubitServices services_;
    std::optional<async::TimerId> autoHideTimer_;
    async::LifeToken life_;
};

}  // namespace app
