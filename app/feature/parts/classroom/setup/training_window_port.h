#pragma once
// What the coach's training-window set-up uses of its main window: the
// training window (TrainingWindowManager's operations) and a size tracker per
// session. Ports, so that the set-up is tested against fakes; the runtime
// fills them with the real manager and tracker.
//
// All on the window's thread.
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "feature/packages/training_window/training_window_manager.h"
#include "feature/parts/classroom/classroom_desktop_training_window_size_tracker.h"
#include "feature/parts/classroom/classroom_params.h"

namespace app {

class TavrinAudioPlayer;

// The training window as the session sees it (TrainingWindowManager).
class TrainingWindowPort {
public:
    virtual ~TrainingWindowPort() = default;

    virtual QCoro::Task<void> openWindow(std::optional<std::string> bizId, QRectF bounds,
                                         bool classroomFinishConfirmDialogEnabled, bool nativeAudioEnabled) = 0;
    virtual QCoro::Task<void> notifyMemberLeftState(bool left) = 0;
    virtual QCoro::Task<void> notifyStudentAwayState(bool away) = 0;
    virtual QCoro::Task<void> notifyClassroomClosed(bool closed) = 0;
    virtual QCoro::Task<void> notifyScreenShareState(bool active, bool enabled) = 0;
    virtual QCoro::Task<void> setNativeAudioEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> setClassroomFinishConfirmDialogEnabled(bool enabled) = 0;
    virtual void setAudioPlayer(std::shared_ptr<TavrinAudioPlayer> player) = 0;
    virtual void registerListener(std::shared_ptr<TrainingWindowManagerListener> listener) = 0;
    virtual void unregisterListener(const std::shared_ptr<TrainingWindowManagerListener>& listener) = 0;
};

// The port over a window's manager, which must outlive it.
std::shared_ptr<TrainingWindowPort> makeTrainingWindowPort(TrainingWindowManager& manager);

// One session's training-window size tracker
// (ClassroomDesktopTrainingWindowSizeTracker).
class TrainingWindowSizeTrackerPort {
public:
    virtual ~TrainingWindowSizeTrackerPort() = default;

    virtual void updateWindowSize(QSizeF logical, QSizeF physical) = 0;
    virtual void recordBeforeEnd() = 0;
    virtual void dispose() = 0;
};

// Makes the tracker of a session (its parameters and training start, epoch
// milliseconds or none).
using TrainingWindowSizeTrackerFactory = std::function<std::unique_ptr<TrainingWindowSizeTrackerPort>(
    const ClassroomParams& params, std::optional<std::int64_t> trainingStartMs)>;

// The factory of real trackers over the window's services (which must
// outlive every tracker it makes).
TrainingWindowSizeTrackerFactory makeTrainingWindowSizeTrackerFactory(
    ClassroomDesktopTrainingWindowSizeTrackerServices services);

}  // namespace app
