/*
 * Builds the options for entering a media room from the session's parameters, the room info and
 * the settings. It only copies and derives values; entering the room is left to the caller.
 */
#include "feature/parts/classroom/classroom_enter_room_options.h"

#include <stdexcept>

namespace app {

ClassroomTrtcEnterRoomOptions makeClassroomEnterRoomOptions(const ClassroomParams& params,
                                                            const ClassroomRoomInfo& roomInfo,
                                                            const SettingsCubitState& settings) {
    // Checked first because the signature is dereferenced below.
    if (!roomInfo.userSig) throw std::invalid_argument("The room info has no user signature.");
    // Any other user type still gets full options, but with camera and microphone not starting by
    // themselves.
    const bool withMedia = params.userType == TavrinUserType::teacher || params.userType == TavrinUserType::student;
    ClassroomTrtcEnterRoomOptions options;
    options.roomId = roomInfo.roomId;
    options.userId = params.userId;
    options.userSig = *roomInfo.userSig;
    options.privateMapKey = roomInfo.privateMapKey;
    options.autoEnableCamera = withMedia;
    options.autoEnableMicrophone = withMedia;
    options.acousticEchoCancellationEnabled = settings.isAcousticEchoCancellationEnabled();
    options.acousticGainControlEnabled = settings.isAcousticGainControlEnabled();
    options.acousticNoiseSuppressionEnabled = settings.isAcousticNoiseSuppressionEnabled();
    options.virtualBackgroundEnabled = settings.isVirtualBackgroundEnabled();
    return options;
}

}  // namespace app
