#pragma once
// How a member of a session enters its media room: the room info's room,
// signature and map key, the member's id, the camera and the microphone
// starting by themselves for the coach and the learner only, and the audio
// processing and virtual background as the window's settings have them.
#include "feature/cubits/settings_cubit_state.h"
#include "feature/parts/classroom/classroom_params.h"
#include "feature/parts/classroom/cubits/classroom_cubit.h"
#include "feature/parts/classroom/cubits/classroom_trtc_cubit.h"

namespace app {

// Throws std::invalid_argument when the room info has no user signature.
ClassroomTrtcEnterRoomOptions makeClassroomEnterRoomOptions(const ClassroomParams& params,
                                                            const ClassroomRoomInfo& roomInfo,
                                                            const SettingsCubitState& settings);

}  // namespace app
