/*
 * Sets the shared training-app layout to the desktop ratio, then starts the sub-stream profile
 * computed for the fixed share source.
 */
#include "feature/parts/classroom/ongoing/consultant_share_layout.h"

#include "async/async.h"
#include "feature/parts/classroom/classroom_training_app_resize_profile.h"
#include "feature/parts/classroom/cubits/classroom_im_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"
#include "feature/parts/classroom/im/classroom_im_state.h"

namespace app {

void applyConsultantShareLayout(ClassroomImCubit& im, ClassroomTrtcCubit& trtc, double subStreamMaximumPixels,
                                std::int64_t subStreamFps, const async::Context& context) {
    im.setTrainingAppSizeCustom(true, aspectRatioOf(ClassroomTrainingAppSize::desktop));
    // Reached only when the layout sync has not thrown. The caller's pixel limit and frame rate
    // shape the profile together with the 1280 x 720 source.
    const ClassroomTrainingAppResizeProfile profile =
        calculateTrainingAppResizeProfile(kConsultantShareSource, subStreamMaximumPixels, subStreamFps);
    async::spawn(context, trtc.setSubStreamProfile(profile.bitrate, profile.fps, profile.resolution));
}

}  // namespace app
