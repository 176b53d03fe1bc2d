/*
 * Turns the size of an area into a stream profile and passes it on to the stream only when it
 * differs enough from the previous one. Nothing is stored here: the previous profile comes in as
 * an argument and the new one goes out through the remember callback, so the caller carries the
 * state from one call to the next. The change itself runs in a spawned task, after the call has
 * returned.
 */
#include "feature/parts/classroom/classroom_training_app_resize_profile.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/libraries/window_frames/window_frames.h"
#include "feature/packages/trtc/trtc_stream_profile.h"

namespace app {

namespace {

// The limit itself is included: widths 1280 and 1296 count as the same, 1280 and 1297 do not.
bool withinTolerance(double a, double b) { return std::abs(a - b) <= kTrainingAppResizeTolerancePx; }

bool sameProfile(const ClassroomTrainingAppResizeProfile& a, const ClassroomTrainingAppResizeProfile& b) {
    return withinTolerance(a.resolution.width, b.resolution.width) &&
           withinTolerance(a.resolution.height, b.resolution.height) && a.fps == b.fps && a.bitrate == b.bitrate;
}

QCoro::Task<void> applyWhenSettled(async::Scheduler& scheduler, WindowFrames& frames,
                                   ClassroomTrainingAppResizeApply apply, ClassroomTrainingAppResizeProfile next) {
    co_await async::sleep(scheduler, kTrainingAppResizeSettleDelay);
    co_await nextFrame(frames);
    apply(next.resolution, next.fps, next.bitrate);
}

}  // namespace

ClassroomTrainingAppResizeProfile calculateTrainingAppResizeProfile(TrtcSize size, double maximumPixels,
                                                                    std::int64_t fps) {
    const auto tier = static_cast<double>(app::maximumPixels(TrtcPricing::videoHD));
    // std::min would hand a not-a-number first argument straight back, because its comparison is
    // false, so that case is picked out beforehand.
    const double budget = std::isnan(maximumPixels) ? tier : std::min(maximumPixels, tier);
    const TrtcSize resolution = calcTrtcResolutionByMaximumPixels(size, budget);
    return {resolution, fps, calculateTrtcBestBitrateByResolutionAndFps(resolution, static_cast<double>(fps))};
}

bool applyTrainingAppResizeProfile(ClassroomTrainingAppResizeApply apply,
                                   const std::optional<ClassroomTrainingAppResizeProfile>& previous,
                                   const ClassroomTrainingAppResizeProfile& next,
                                   const ClassroomTrainingAppResizeRemember& remember,
                                   const ClassroomTrainingAppResizeServices& services) {
    if (!services.context || !services.frames)
        throw std::invalid_argument("applyTrainingAppResizeProfile: no window context or frames");
    if (previous && sameProfile(*previous, next)) return false;
    // Remembered before the wait, so an equal profile arriving during the delay is already seen as
    // unchanged. A different one starts its own wait; the earlier one is not cancelled.
    if (remember) remember(next);
    if (!apply) return true;
    const async::Context& context = *services.context;
    WindowFrames& frames = *services.frames;
    async::spawn(context, [&] { return applyWhenSettled(context.scheduler(), frames, std::move(apply), next); });
    return true;
}

}  // namespace app
