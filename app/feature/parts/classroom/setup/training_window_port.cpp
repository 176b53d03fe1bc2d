#include "feature/parts/classroom/setup/training_window_port.h"

#include <utility>

namespace app {

namespace {

class ManagerPort final : public TrainingWindowPort {
public:
    explicit ManagerPort(TrainingWindowManager& manager) : manager_(manager) {}

    QCoro::Task<void> openWindow(std::optional<std::string> bizId, QRectF bounds, bool finishConfirm,
                                 bool nativeAudio) override {
        return manager_.openWindow(std::move(bizId), bounds, finishConfirm, nativeAudio);
    }
    QCoro::Task<void> notifyMemberLeftState(bool left) override { return manager_.notifyMemberLeftState(left); }
    QCoro::Task<void> notifyStudentAwayState(bool away) override { return manager_.notifyStudentAwayState(away); }
    QCoro::Task<void> notifyClassroomClosed(bool closed) override { return manager_.notifyClassroomClosed(closed); }
    QCoro::Task<void> notifyScreenShareState(bool active, bool enabled) override {
        return manager_.notifyScreenShareState(active, enabled);
    }
    QCoro::Task<void> setNativeAudioEnabled(bool enabled) override { return manager_.setNativeAudioEnabled(enabled); }
    QCoro::Task<void> setClassroomFinishConfirmDialogEnabled(bool enabled) override {
        return manager_.setClassroomFinishConfirmDialogEnabled(enabled);
    }
    void setAudioPlayer(std::shared_ptr<TavrinAudioPlayer> player) override {
        manager_.setAudioPlayer(std::move(player));
    }
    void registerListener(std::shared_ptr<TrainingWindowManagerListener> listener) override {
        manager_.registerListener(std::move(listener));
    }
    void unregisterListener(const std::shared_ptr<TrainingWindowManagerListener>& listener) override {
        manager_.unregisterListener(listener);
    }

private:
    TrainingWindowManager& manager_;
};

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
        return std::make_unique<Tracker>(params, trainingStartMs, services);
    };
}

}  // namespace app
