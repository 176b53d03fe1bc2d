#pragma once
// The screen-share stream profile of the training app's area: derived from
// the area's size whenever it changes, and applied to the stream only when
// it really changed, once the layout has settled.
#include <cstdint>
#include <functional>
#include <optional>

#include "async/async.h"
#include "feature/packages/trtc/trtc_engine_types.h"

namespace app {

class WindowFrames;

struct ClassroomTrainingAppResizeProfile {
    TrtcSize resolution;       // physical pixels
    std::int64_t fps = 0;
    std::int64_t bitrate = 0;  // kbps

    bool operator==(const ClassroomTrainingAppResizeProfile&) const = default;
};

// The profile of an area of `size` (physical pixels): the size brought
// within the smaller of maximumPixels and the HD tier's pixels by the
// engine's resolution rule, the engine's best bitrate for that resolution
// and fps, and fps as given. A maximum that is not a number counts as the
// HD tier's.
ClassroomTrainingAppResizeProfile calculateTrainingAppResizeProfile(TrtcSize size, double maximumPixels,
                                                                    std::int64_t fps);

// A change of resolution up to this many pixels on each side (either way),
// at the same fps and bitrate, is not worth a new stream profile.
inline constexpr double kTrainingAppResizeTolerancePx = 16;
// How long the layout is given to settle before the profile is applied.
inline constexpr async::Micros kTrainingAppResizeSettleDelay{100'000};

// What applies a profile to the stream: its resolution, fps and bitrate.
using ClassroomTrainingAppResizeApply = std::function<void(TrtcSize size, std::int64_t fps, std::int64_t bitrate)>;
using ClassroomTrainingAppResizeRemember = std::function<void(const ClassroomTrainingAppResizeProfile& profile)>;

// Where the wait before an application happens: the window's context (its
// scheduler) and its frames. Both must outlive the window's context.
struct ClassroomTrainingAppResizeServices {
    const async::Context* context = nullptr;
    WindowFrames* frames = nullptr;
};

// False, doing nothing, when previous exists, its resolution is within the
// tolerance of next's and its fps and bitrate are next's. Otherwise true:
// remember(next) runs at once (the caller keeps it as the next call's
// previous), and apply(next) runs 100 ms later, at the end of the window's
// next drawn frame after that, inside the window's context (not at all once
// it has ended; an error thrown by apply goes to its uncaught-error path).
// Throws std::invalid_argument for services without a context or frames.
bool applyTrainingAppResizeProfile(ClassroomTrainingAppResizeApply apply,
                                   const std::optional<ClassroomTrainingAppResizeProfile>& previous,
                                   const ClassroomTrainingAppResizeProfile& next,
                                   const ClassroomTrainingAppResizeRemember& remember,
                                   const ClassroomTrainingAppResizeServices& services);

}  // namespace app
