/*
 * Takes the user out of a classroom: a time-limited clean-up, an overlay while it drags on, then
 * navigation. leaveClassroom() funnels its callers into one shared runLeave(), which bounds
 * cleanUp(), takes the overlay down and then pops the route or goes to the root. cleanUp() works
 * in a fixed order: media room, toolbar holder, instant messaging. The controller can be destroyed
 * during an await, so both coroutines take a weak life token first and test it before they use a
 * member again.
 */
#include "feature/parts/classroom/classroom_leave.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/logger/logger.h"
#include "feature/packages/training_window/training_window_manager.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_ongoing_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "router/router.h"

namespace app {

namespace {

// "<what>" + error + line break + stack, at debug level: a failed clean-up
// stage never stops the leave.
void logStageFailure(Logger& logger, const char* what, std::exception_ptr error, const std::string& stack) {
    logger.debug(std::string(what) + Logger::describe(error) + "\n" + stack);
}

}  // namespace

// ---------------------------------------------------------------- overlay

LeavingOverlay::LeavingOverlay(const async::Context& context, const std::shared_ptr<LeavingOverlayLayer>& layer)
    : context_(&context), layer_(layer) {
    // Built up front, so the timer callback has only to insert it; with no layer the entry stays
    // null and the callback returns early.
    if (layer) entry_ = layer->buildEntry();
    async::Context::Scope scope(context);
    const std::weak_ptr<void> life = life_.weak();
    timer_ = context.scheduler().callAfter(kShowDelay, [this, life] {
        if (!async::stillAlive(life)) return;
        // The timer has fired, so its id is dropped; otherwise remove() would cancel a timer that
        // no longer exists.
        timer_.reset();
        // The layer is held weakly because the navigator may go during the delay; inserting then
        // would have no target.
        if (layer_.expired() || !entry_) return;
        entry_->insert();
        shown_ = true;
    });
}

LeavingOverlay::~LeavingOverlay() { remove(); }

void LeavingOverlay::remove() {
    // The id is emptied before the cancel and shown_ before the entry's removal, so the destructor
    // can call this again after an explicit remove().
    if (timer_) context_->scheduler().cancel(*std::exchange(timer_, std::nullopt));
    if (!shown_) return;
    shown_ = false;
    entry_->remove();
}

// ---------------------------------------------------------------- services

std::function<QCoro::Task<void>()> trainingWindowCloser(TrainingWindowManager* manager) {
    if (!manager) return {};
    // The leave may run on after the window's runtime, and its manager, went.
    return [manager = manager->handle()]() -> QCoro::Task<void> {
        // A manager that is already gone gives null here, and the task completes with nothing to
        // close.
        if (TrainingWindowManager* m = manager.get()) {
            auto closing = m->closeWindow();
            co_await std::move(closing);
        }
    };
}

// ---------------------------------------------------------------- controller

ClassroomLeaveController::ClassroomLeaveController(ClassroomTrtcCubit& trtc, ClassroomOngoingCubit& ongoing,
                                                   ClassroomImCubit& im, ClassroomLeaveServices services)
    : trtc_(&trtc), ongoing_(&ongoing), im_(&im), services_(std::move(services)) {
    if (!services_.context || !services_.logger || !services_.router)
        throw std::invalid_argument("ClassroomLeaveController needs a context, a logger and a router");
}

ClassroomLeaveController::~ClassroomLeaveController() = default;

QCoro::Task<void> ClassroomLeaveController::leaveClassroom() {
    auto run = leave_.get([this] { return runLeave(); });
    co_await std::move(run);
}

QCoro::Task<void> ClassroomLeaveController::runLeave() {
    // The screen, and this controller with it, may go while the clean-up
    // runs: nothing of it is touched after an await once it has.
    const std::weak_ptr<void> life = life_.weak();
    // Context and logger are copied to locals because services_ goes with the controller, while
    // the code after the await still needs both.
    const async::Context& context = *services_.context;
    Logger* logger = services_.logger;
    LeavingOverlay overlay(context, services_.overlay);
    std::exception_ptr failure;
    try {
        auto work = cleanUp();
        auto bounded = async::withTimeout(context.scheduler(), std::move(work), kCleanupLimit);
        co_await std::move(bounded);
    } catch (const async::TimeoutError&) {
        // The clean-up goes on unobserved; the user leaves now.
        logger->warning("Timeout while leaving classroom, proceeding to pop the route.");
    } catch (...) {
        // Kept rather than thrown on, so the overlay comes down first; the rethrow then skips the
        // navigation.
        failure = std::current_exception();
    }
    // Explicit because the overlay object lives until the coroutine ends, which is after the
    // navigation. With a show delay of 300 ms and a limit of 5000 ms it is visible for about 4.7
    // seconds at the longest.
    overlay.remove();
    if (failure) std::rethrow_exception(failure);
    if (!async::stillAlive(life)) co_return;
    if (services_.mounted && !services_.mounted()) co_return;
    router::Router& navigator = *services_.router;
    if (navigator.canPop())
        navigator.pop();
    else
        navigator.go(router::Location::parse("/"));
}

QCoro::Task<void> ClassroomLeaveController::cleanUp() {
    const std::weak_ptr<void> life = life_.weak();
    Logger& logger = *services_.logger;

    try {
        trtc_->detachLocalScreenShareCaptureView();
        if (services_.closeTrainingWindow) {
            auto closing = services_.closeTrainingWindow();
            co_await std::move(closing);
            // trtc_ is a member, so it may be read for the shutdown only if the controller
            // survived the closing.
            if (!async::stillAlive(life)) co_return;
        }
        auto shutdown = trtc_->shutdown();
        co_await std::move(shutdown);
    } catch (...) {
        // The exception may arrive after an await too, so the token is tested here before anything
        // is logged.
        if (!async::stillAlive(life)) co_return;
        logStageFailure(logger, "Failed to shutdown TRTC session while leaving classroom: ", std::current_exception(),
                        currentStackTrace());
    }
    if (!async::stillAlive(life)) co_return;

    try {
        // Synchronous, so the life test just above still holds for im_ below.
        ongoing_->destroy();
    } catch (...) {
        logStageFailure(logger, "Failed to destroy classroom ongoing session while leaving classroom: ",
                        std::current_exception(), currentStackTrace());
    }

    try {
        auto disconnect = im_->disconnect();
        co_await std::move(disconnect);
    } catch (...) {
        if (!async::stillAlive(life)) co_return;
        logStageFailure(logger, "Failed to disconnect IM session while leaving classroom: ", std::current_exception(),
                        currentStackTrace());
    }
}

}  // namespace app
