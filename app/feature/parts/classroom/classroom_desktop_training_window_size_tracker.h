#pragma once
// Reports the size of a coach's training window to the remote log at fixed
// moments of the session, so that support can see how coaches size it.
//
// Stages, each recorded at most once per tracker: "initial" (the first size
// update), "1m", "10m", "30m" (60 s, 600 s and 1800 s after the training
// start; counted from the first size update when the start is unknown) and
// "before_end" (on request). A stage recorded before any size is known is
// spent without an event.
//
// The remote log drops a record of an event that follows one of the same
// name within its throttle interval. Stages that fall due together (a window
// opened 15 minutes into the session has "initial", "1m" and "10m" due at
// once) therefore go out one after the other, in order, each at least that
// interval after the previous one. Records already due still go out after
// dispose(), while the window lives.
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "async/async.h"
#include "core/sls/sls_log.h"
#include "feature/parts/classroom/classroom_params.h"

namespace app {

struct ClassroomDesktopTrainingWindowSizeTrackerServices {
    // The window's context: the stage timers and the spacing run on its
    // scheduler, and stop with it.
    const async::Context* context = nullptr;
    // Takes one remote-log record (the remote log client's track).
    std::function<void(SlsLog log)> track;
    // The server-corrected time now, epoch milliseconds.
    std::function<std::int64_t()> nowMs;
    // The least time between two records of the tracker.
    async::Micros spacing{0};

    // Timers that fall due at the same moment may run in either order: the
    // margin keeps a record clear of the end of the remote log's interval.
    static constexpr async::Micros kSpacingMargin{50'000};
};

class ClassroomDesktopTrainingWindowSizeTracker {
public:
    static constexpr const char* kEvent = "classroom_desktop_training_window_size";

    // trainingStartMs: epoch milliseconds, none when unknown. Throws
    // std::invalid_argument for services without a context, track or clock.
    ClassroomDesktopTrainingWindowSizeTracker(ClassroomParams params, std::optional<std::int64_t> trainingStartMs,
                                              ClassroomDesktopTrainingWindowSizeTrackerServices services);
    ~ClassroomDesktopTrainingWindowSizeTracker();
    ClassroomDesktopTrainingWindowSizeTracker(const ClassroomDesktopTrainingWindowSizeTracker&) = delete;
    ClassroomDesktopTrainingWindowSizeTracker& operator=(const ClassroomDesktopTrainingWindowSizeTracker&) = delete;

    // Keeps both sizes; the first call records "initial" and starts the
    // timed stages.
    void updateWindowSize(QSizeF logical, QSizeF physical);
    void recordBeforeEnd();
    // Cancels the stage timers that have not fired (the owner calls it when
    // its view goes away; the destructor does too).
    void dispose();

    bool started() const { return started_; }

private:
    struct Outbox;
    void schedule(const std::string& stage, std::int64_t offsetMs);
    void record(const std::string& stage);

    ClassroomParams params_;
    std::optional<std::int64_t> trainingStartMs_;
    ClassroomDesktopTrainingWindowSizeTrackerServices services_;
    std::optional<QSizeF> logical_;
    std::optional<QSizeF> physical_;
    bool started_ = false;
    std::set<std::string> recorded_;
    std::vector<async::TimerId> timers_;
    std::shared_ptr<Outbox> outbox_;
};

}  // namespace app
