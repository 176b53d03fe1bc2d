#pragma once
// The audio players' services in a window: its context and logger, and a
// download cache under the application-support directory that downloads
// through the window's network manager and HTTP log.
#include "feature/packages/trtc/audio/trtc_audio_player.h"

namespace app {

class AppRuntime;

// The runtime must outlive every manager made with the result.
TrtcAudioServices trtcAudioServices(AppRuntime& runtime);

}  // namespace app
