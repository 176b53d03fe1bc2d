#pragma once
// The media engine's own value types: its enumerations with their text forms
// ("TrtcEngineConnectionStatus.connected"), the error its operations throw,
// video sizes, the video sources and the virtual-background options.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "trtc_codes/network_quality.h"

namespace app {

enum class TrtcEngineConnectionStatus : std::uint8_t { connecting, connected, reconnecting, disconnected };

// Why a remote user left; from the SDK's reason 0..3, any other is `unknown`.
enum class TrtcEngineRemoteUserLeaveRoomReason : std::uint8_t {
    userLeave,
    userTimeout,
    kickedOut,
    switchToAudience,
    unknown,
};

// How the engine mixes the computer's own sound into the session.
enum class TrtcEngineExternalAudioMode : std::uint8_t { systemAudioLoopback, bgm };

enum class TrtcOperationErrorPlatform : std::uint8_t { web, native };

// Which of a user's videos: the camera (the SDK's big stream) or the screen
// share (the sub stream).
enum class TrtcVideoSource : std::uint8_t { camera, screenShare };

// Bare member names ("connected"); logs print members this way.
std::string_view name(TrtcEngineConnectionStatus value);
std::string_view name(TrtcEngineRemoteUserLeaveRoomReason value);
std::string_view name(TrtcEngineExternalAudioMode value);
std::string_view name(TrtcOperationErrorPlatform value);
std::string_view name(TrtcVideoSource value);

// Text forms: the type name, a point and the member name.
std::string toString(TrtcEngineConnectionStatus value);
std::string toString(TrtcEngineRemoteUserLeaveRoomReason value);
std::string toString(TrtcEngineExternalAudioMode value);
std::string toString(TrtcOperationErrorPlatform value);
std::string toString(TrtcVideoSource value);
std::string toString(TrtcEngineNetworkQuality value);

// The SDK's leave reason 0..3 as its member; any other integer is `unknown`.
TrtcEngineRemoteUserLeaveRoomReason remoteUserLeaveRoomReasonFromSdk(std::int64_t reason);
// The SDK's quality ordinal 0..6 in order; above 6 reads as `down`, below 0
// as `unknown`.
TrtcEngineNetworkQuality networkQualityFromSdk(std::int64_t quality);
// The SDK stream type of a source: big (0) for the camera, sub (2) for the
// screen share.
int sdkStreamType(TrtcVideoSource source);
// The source of an SDK stream type: the sub stream (2) is the screen share,
// any other stream type the camera.
TrtcVideoSource videoSourceFromSdkStreamType(std::int64_t streamType);

// A failed engine operation: `message` may be shown to the user, `action`
// names the failed step. what() is the text form.
class TrtcOperationError : public std::runtime_error {
public:
    TrtcOperationError(TrtcOperationErrorPlatform platform, std::string message, std::string action);

    TrtcOperationErrorPlatform platform() const { return platform_; }
    const std::string& message() const { return message_; }
    const std::string& action() const { return action_; }
    // "TrtcOperationError(platform: TrtcOperationErrorPlatform.native, action: ..., message: ...)"
    std::string toString() const;

private:
    TrtcOperationErrorPlatform platform_;
    std::string message_;
    std::string action_;
};

// A video size in pixels.
struct TrtcSize {
    double width = 0;
    double height = 0;

    bool operator==(const TrtcSize&) const = default;
};

// Only `image` is ever created; the first and third members exist for the
// SDK's numbering (see the virtual-background call).
enum class TrtcVirtualBackgroundType : std::uint8_t { blur, image, color };

struct TrtcVirtualBackgroundOptions {
    TrtcVirtualBackgroundType type = TrtcVirtualBackgroundType::image;
    std::string imagePath;
    double blurLevel = 3;
};

std::string_view name(TrtcVirtualBackgroundType value);

}  // namespace app
