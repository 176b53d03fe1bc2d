#pragma once
// Leaving a session: the one way out of the classroom, from every step. One
// bounded clean-up of the media room, the toolbar holder and instant
// messaging; a leaving overlay when that takes noticeable time; then back to
// the previous route, or to "/" when there is none.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "async/async.h"

namespace router {
class Router;
}

namespace app {

class ClassroomImCubit;
class ClassroomOngoingCubit;
class ClassroomTrtcCubit;
class Logger;
class TrainingWindowManager;

// One shown leaving overlay in its layer.
class LeavingOverlayEntry {
public:
    virtual ~LeavingOverlayEntry() = default;
    // Puts the overlay on top of its layer; remove() takes it away again.
    virtual void insert() = 0;
    virtual void remove() = 0;
};

// The overlay layer of the navigator a leave runs in.
class LeavingOverlayLayer {
public:
    virtual ~LeavingOverlayLayer() = default;
    // The overlay's entry, built but not shown; null when it cannot be built.
    virtual std::unique_ptr<LeavingOverlayEntry> buildEntry() = 0;
};

// The leaving overlay of one leave: the entry goes into the layer when the
// delay passes before remove(); a leave that ends sooner never shows it.
class LeavingOverlay {
public:
    static constexpr std::chrono::milliseconds kShowDelay{300};

    // layer null (no overlay): nothing is ever shown.
    LeavingOverlay(const async::Context& context, const std::shared_ptr<LeavingOverlayLayer>& layer);
    ~LeavingOverlay();
    LeavingOverlay(const LeavingOverlay&) = delete;
    LeavingOverlay& operator=(const LeavingOverlay&) = delete;

    // Cancels the delay; takes the entry away when it was shown. Idempotent.
    void remove();
    bool isShown() const { return shown_; }

private:
    const async::Context* context_;
    std::weak_ptr<LeavingOverlayLayer> layer_;
    std::unique_ptr<LeavingOverlayEntry> entry_;
    std::optional<async::TimerId> timer_;
    bool shown_ = false;
    async::LifeToken life_;
};

// What a leave uses of its window and screen.
struct ClassroomLeaveServices {
    const async::Context* context = nullptr;  // required: timers and the clean-up's bound
    Logger* logger = nullptr;                 // required
    router::Router* router = nullptr;         // required: the navigator the classroom route is on
    // Whether the classroom screen is still mounted; null: always.
    std::function<bool()> mounted;
    // Closes the training window and completes when it is closed; null: there
    // is none to close.
    std::function<QCoro::Task<void>()> closeTrainingWindow;
    // Where the leaving overlay goes; null: no overlay.
    std::shared_ptr<LeavingOverlayLayer> overlay;
};

// The closer of a training window manager; null for none.
std::function<QCoro::Task<void>()> trainingWindowCloser(TrainingWindowManager* manager);

// The leave of one classroom screen, over its three holders, which outlive it.
class ClassroomLeaveController {
public:
    static constexpr std::chrono::milliseconds kCleanupLimit{5000};

    ClassroomLeaveController(ClassroomTrtcCubit& trtc, ClassroomOngoingCubit& ongoing, ClassroomImCubit& im,
                             ClassroomLeaveServices services);
    ~ClassroomLeaveController();
    ClassroomLeaveController(const ClassroomLeaveController&) = delete;
    ClassroomLeaveController& operator=(const ClassroomLeaveController&) = delete;

    // Cleans up (for at most kCleanupLimit; a failing stage is logged and the
    // next one still runs), then leaves the route while the screen is
    // mounted. Completes when the route has been left. A leave asked for
    // while one runs joins it; after a leave, the route is not left again.
    QCoro::Task<void> leaveClassroom();

private:
    QCoro::Task<void> runLeave();
    QCoro::Task<void> cleanUp();

    ClassroomTrtcCubit* trtc_;
    ClassroomOngoingCubit* ongoing_;
    ClassroomImCubit* im_;
    ClassroomLeaveServices services_;
    async::SharedResult<void> leave_{false};
    async::LifeToken life_;
};

}  // namespace app
