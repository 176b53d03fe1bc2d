#pragma once
// A window's frames on virtual time: a frame asked for comes one frame
// interval later on the scheduler, and a test can run a frame at once with
// code that runs while it is being built.
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "async/async.h"
#include "core/libraries/window_frames/window_frames.h"

namespace testsupport {

class VirtualFrames final : public app::WindowFrames {
public:
    explicit VirtualFrames(async::Scheduler& scheduler, async::Micros interval = std::chrono::microseconds(16'667))
        : scheduler_(&scheduler), interval_(interval) {}
    ~VirtualFrames() override {
        if (scheduled_ != 0) scheduler_->cancel(scheduled_);
    }
    VirtualFrames(const VirtualFrames&) = delete;
    VirtualFrames& operator=(const VirtualFrames&) = delete;

    bool building() const override { return building_; }
    void afterFrame(std::function<void()> fn) override {
        waiting_.push_back(async::bindToCurrent(std::move(fn)));
        if (!building_) ask();
    }

    // Runs one frame now: build() runs while the frame is being built (as code
    // the toolkit calls during a frame would), then the work waiting for the
    // frame's end.
    void frame(const std::function<void()>& build = {}) {
        if (scheduled_ != 0) scheduler_->cancel(std::exchange(scheduled_, 0));
        ++frames_;
        building_ = true;
        if (build) build();
        building_ = false;
        auto waiting = std::exchange(waiting_, {});
        for (auto& fn : waiting) fn();
    }

    // Frames run so far.
    int count() const { return frames_; }
    // Whether a frame was asked for and has not come yet.
    bool pending() const { return scheduled_ != 0; }

private:
    void ask() {
        if (scheduled_ != 0) return;
        scheduled_ = scheduler_->callAfter(interval_, [this] {
            scheduled_ = 0;
            frame();
        });
    }

    async::Scheduler* scheduler_;
    async::Micros interval_;
    async::TimerId scheduled_ = 0;
    bool building_ = false;
    int frames_ = 0;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace testsupport
