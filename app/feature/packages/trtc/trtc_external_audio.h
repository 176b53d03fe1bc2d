#pragma once
// How the training app's sound reaches the room: which external audio mode a
// participant uses, and where the loop-back capture takes its sound from.
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "feature/apis/tavrin_user_type.h"
#include "feature/packages/trtc/trtc_engine_types.h"
#include "flags/client.h"

namespace app {

// bgm for a teacher when the window's flags enable the native audio player
// ("tavrin-trtc-native-audio" is an object whose "macos" entry is true);
// systemAudioLoopback for everyone else and without a flag client.
TrtcEngineExternalAudioMode getTrtcExternalAudioMode(TavrinUserType userType, flags::Client* flagClient);

// The capture device whose sound the loop-back takes instead of the whole
// system audio. This platform has no such device: always none.
QCoro::Task<std::optional<std::string>> getTrtcSystemAudioLoopbackWindowsWebView2AudioServiceDeviceNamePlatform();

}  // namespace app
