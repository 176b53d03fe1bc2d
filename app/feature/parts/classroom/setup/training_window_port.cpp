/*
 * Connects the set-up's two ports to the real training window manager and the real size tracker.
 * ManagerPort looks the manager up through a weak handle on each call and forwards to it; when the
 * handle is empty, an asynchronous call returns a task that finishes at once, so callers can await
 * the result either way. Tracker owns its size tracker and passes calls straight through. Both
 * classes are private to this file, and the two functions at the end hand them out as port
 * interfaces.
 */
#include "feature/parts/classroom/setup/training_window_port.h"

#include <utility>

namespace app {

namespace {

// Reaches the manager through its handle: the setup view may be taken down
// after the main window's runtime (and its manager) went, and then every call
// does nothing.
class ManagerPort final : public TrainingWindowPort {
public:
    // Keeps the handle and not the reference, so the manager has to be alive here but not later.
    explicit ManagerPort(TrainingWindowManager& manager) : manager_(manager.handle()) {}

    // The forwarding overrides are plain functions, not coroutines: the lookup happens during the
    // call and the manager's own task is handed back, so no frame here holds the raw pointer
    // across a suspension.
    QCoro::Task<void> openWindow(std::optional<std::string> bizId, QRectF bounds, bool finishConfirm,
                                 bool nativeAudio) override {
        if (TrainingWindowManager* m = manager_.get())
            return m->openWindow(std::move(bizId), bounds, finishConfirm, nativeAudio);
        return nothing();
    }
    QCoro::Task<void> notifyMemberLeftState(bool left) override {
        if (TrainingWindowManager* m = manager_.get()) return m->notifyMemberLeftState(left);
        return nothing();
    }
    QCoro::Task<void> notifyStudentAwayState(bool away) override {
        if (TrainingWindowManager* m = manager_.get()) return m->notifyStudentAwayState(away);
        return nothing();
    }
    QCoro::Task<void> notifyClassroomClosed(bool closed) override {
        if (TrainingWindowManager* m = manager_.get()) return m->notifyClassroomClosed(closed);
        return nothing();
    }
    QCoro::Task<void> notifyScreenShareState(bool active, bool enabled) override {
        if (TrainingWindowManager* m = manager_.get()) return m->notifyScreenShareState(active, enabled);
        return nothing();
    }
    QCoro::Task<void> setNativeAudioEnabled(bool enabled) override {
        if (TrainingWindowManager* m = manager_.get()) return m->setNativeAudioEnabled(enabled);
        return nothing();
    }
    QCoro::Task<void> setClassroomFinishConfirmDialogEnabled(bool enabled) override {
        if (TrainingWindowManager* m = manager_.get()) return m->setClassroomFinishConfirmDialogEnabled(enabled);
        return nothing();
    }
    // With the manager gone, the player passed in is simply released when the call returns.
    void setAudioPlayer(std::shared_ptr<TavrinAudioPlayer> player) override {
        if (TrainingWindowManager* m = manager_.get()) m->setAudioPlayer(std::move(player));
    }
    void registerListener(std::shared_ptr<TrainingWindowManagerListener> listener) override {
        if (TrainingWindowManager* m = manager_.get()) m->registerListener(std::move(listener));
    }
    void unregisterListener(const std::shared_ptr<TrainingWindowManagerListener>& listener) override {
        if (TrainingWindowManager* m = manager_.get()) m->unregisterListener(listener);
    }

private:
    // A coroutine that awaits nothing: it is already complete when returned, and awaiting it
    // neither waits nor throws.
    static QCoro::Task<void> nothing() { co_return; }

    async::WeakHandle<TrainingWindowManager> manager_;
};

// Has no destructor that calls dispose(), so the owner calls dispose() before letting the object
// go, as the set-up's clean-up does.
class Tracker final : public TrainingWindowSizeTrackerPort {
public:
    Tracker(const ClassroomParams& params, std::optional<std::int64_t> trainingStartMs,
            ClassroomDesktopTrainingWindowSizeTrackerServices services)
        : tracker_(params, trainingStartMs, std::move(services)) {}

    void updateWindowSize(QSizeF logical, QSizeF physical) override { tracker_.updateWindowSize(logical, physical); }
    void recordBeforeEnd() override { tracker_.recordBeforeEnd(); }
    void dispose() override { tracker_.dispose(); }

private:
    ClassroomDesktopTrainingWindowSizeTracker tracker_;
};

}  // namespace

std::shared_ptr<TrainingWindowPort> makeTrainingWindowPort(TrainingWindowManager& manager) {
    return std::make_shared<ManagerPort>(manager);
}

TrainingWindowSizeTrackerFactory makeTrainingWindowSizeTrackerFactory(
    ClassroomDesktopTrainingWindowSizeTrackerServices services) {
    return [services = std::move(services)](const ClassroomParams& params,
                                            std::optional<std::int64_t> trainingStartMs)
               -> std::unique_ptr<TrainingWindowSizeTrackerPort> {
        // Copied and not moved: the factory may be called once per session and must still have its
        // services for the next tracker.
        return std::make_unique<Tracker>(params, trainingStartMs, services);
    };
}

}  // namespace app
