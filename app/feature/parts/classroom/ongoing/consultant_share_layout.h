#pragma once
// What a consultant's screen share sets once it has started: the training
// app's layout as a custom desktop ratio (1.6), synced to the others, and the
// share stream's profile for a 1280 × 720 source.
#include <cstdint>

#include "feature/packages/trtc/trtc_engine_types.h"

namespace async {
class Context;
}

namespace app {

class ClassroomImCubit;
class ClassroomTrtcCubit;

inline constexpr TrtcSize kConsultantShareSource{1280, 720};

// The layout is synced at once (throws as the IM holder's sync does); the
// profile is started on context, not awaited: its failure goes to the
// context's uncaught-error path.
void applyConsultantShareLayout(ClassroomImCubit& im, ClassroomTrtcCubit& trtc, double subStreamMaximumPixels,
                                std::int64_t subStreamFps, const async::Context& context);

}  // namespace app
