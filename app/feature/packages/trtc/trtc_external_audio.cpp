/*
 * Chooses the external audio mode and answers the device query with a fixed empty result.
 */
#include "feature/packages/trtc/trtc_external_audio.h"

#include "core/growthbook/growthbook_flags.h"

namespace app {

TrtcEngineExternalAudioMode getTrtcExternalAudioMode(TavrinUserType userType, flags::Client* flagClient) {
    // The flag is read only for a teacher, since && stops at the first false operand.
    if (userType == TavrinUserType::teacher && readTrtcNativeAudioFlag(flagClient)) {
        return TrtcEngineExternalAudioMode::bgm;
    }
    return TrtcEngineExternalAudioMode::systemAudioLoopback;
}

QCoro::Task<std::optional<std::string>> getTrtcSystemAudioLoopbackWindowsWebView2AudioServiceDeviceNamePlatform() {
    co_return std::nullopt;
}

}  // namespace app
