/*
 * Turns the engine's enumerations into text and translates between them and the integers the SDK
 * uses. Each toString overload asks a name overload for the bare member and lets dotted put the
 * type in front. TrtcOperationError builds its whole text from the same pieces while it is
 * constructed. The free functions keep no state, so they can be called in any order.
 */
#include "feature/packages/trtc/trtc_engine_types.h"

namespace app {

namespace {

// Copies the type name and appends to that copy, so the result owns its characters:
// "TrtcVideoSource" and "camera" give "TrtcVideoSource.camera".
std::string dotted(std::string_view type, std::string_view member) {
    std::string out(type);
    out += '.';
    out += member;
    return out;
}

}  // namespace

// The returned views point at string literals and so stay valid for the whole run. The switch has
// no default, which lets a compiler warn when a new member lacks a case; "?" is reached only by a
// value cast from an integer outside the members.
std::string_view name(TrtcEngineConnectionStatus value) {
    switch (value) {
        case TrtcEngineConnectionStatus::connecting: return "connecting";
        case TrtcEngineConnectionStatus::connected: return "connected";
        case TrtcEngineConnectionStatus::reconnecting: return "reconnecting";
        case TrtcEngineConnectionStatus::disconnected: return "disconnected";
    }
    return "?";
}

std::string_view name(TrtcEngineRemoteUserLeaveRoomReason value) {
    switch (value) {
        case TrtcEngineRemoteUserLeaveRoomReason::userLeave: return "userLeave";
        case TrtcEngineRemoteUserLeaveRoomReason::userTimeout: return "userTimeout";
        case TrtcEngineRemoteUserLeaveRoomReason::kickedOut: return "kickedOut";
        case TrtcEngineRemoteUserLeaveRoomReason::switchToAudience: return "switchToAudience";
        case TrtcEngineRemoteUserLeaveRoomReason::unknown: return "unknown";
    }
    return "?";
}

std::string_view name(TrtcEngineExternalAudioMode value) {
    switch (value) {
        case TrtcEngineExternalAudioMode::systemAudioLoopback: return "systemAudioLoopback";
        case TrtcEngineExternalAudioMode::bgm: return "bgm";
    }
    return "?";
}

std::string_view name(TrtcOperationErrorPlatform value) {
    switch (value) {
        case TrtcOperationErrorPlatform::web: return "web";
        case TrtcOperationErrorPlatform::native: return "native";
    }
    return "?";
}

std::string_view name(TrtcVideoSource value) {
    switch (value) {
        case TrtcVideoSource::camera: return "camera";
        case TrtcVideoSource::screenShare: return "screenShare";
    }
    return "?";
}

std::string_view name(TrtcVirtualBackgroundType value) {
    switch (value) {
        case TrtcVirtualBackgroundType::blur: return "blur";
        case TrtcVirtualBackgroundType::image: return "image";
        case TrtcVirtualBackgroundType::color: return "color";
    }
    return "?";
}

std::string toString(TrtcEngineConnectionStatus value) { return dotted("TrtcEngineConnectionStatus", name(value)); }
std::string toString(TrtcEngineRemoteUserLeaveRoomReason value) {
    return dotted("TrtcEngineRemoteUserLeaveRoomReason", name(value));
}
std::string toString(TrtcEngineExternalAudioMode value) { return dotted("TrtcEngineExternalAudioMode", name(value)); }
std::string toString(TrtcOperationErrorPlatform value) { return dotted("TrtcOperationErrorPlatform", name(value)); }
std::string toString(TrtcVideoSource value) { return dotted("TrtcVideoSource", name(value)); }
std::string toString(TrtcEngineNetworkQuality value) { return dotted("TrtcEngineNetworkQuality", name(value)); }

// Compares the full 64-bit integer instead of casting it to the one-byte enumeration. A reason of
// 256 therefore gives unknown, where a cast would wrap it to 0 and report userLeave.
TrtcEngineRemoteUserLeaveRoomReason remoteUserLeaveRoomReasonFromSdk(std::int64_t reason) {
    switch (reason) {
        case 0: return TrtcEngineRemoteUserLeaveRoomReason::userLeave;
        case 1: return TrtcEngineRemoteUserLeaveRoomReason::userTimeout;
        case 2: return TrtcEngineRemoteUserLeaveRoomReason::kickedOut;
        case 3: return TrtcEngineRemoteUserLeaveRoomReason::switchToAudience;
        default: return TrtcEngineRemoteUserLeaveRoomReason::unknown;
    }
}

TrtcEngineNetworkQuality networkQualityFromSdk(std::int64_t quality) {
    // Both bounds are checked before the table is indexed, so only 1 to 5 reach it and a negative
    // value never turns into a huge index.
    if (quality <= 0) return TrtcEngineNetworkQuality::unknown;
    if (quality >= 6) return TrtcEngineNetworkQuality::down;
    return kTrtcEngineNetworkQualities[static_cast<std::size_t>(quality)];
}

int sdkStreamType(TrtcVideoSource source) { return source == TrtcVideoSource::screenShare ? 2 : 0; }

// Undoes sdkStreamType for 0 and 2. Other types do not survive the round trip: 1 reads as the
// camera, which maps back to 0.
TrtcVideoSource videoSourceFromSdkStreamType(std::int64_t streamType) {
    return streamType == 2 ? TrtcVideoSource::screenShare : TrtcVideoSource::camera;
}

namespace {

// A free function because inside the class the name toString would find the member first and hide
// the overload for the platform.
std::string operationErrorText(TrtcOperationErrorPlatform platform, const std::string& message,
                               const std::string& action) {
    return "TrtcOperationError(platform: " + toString(platform) + ", action: " + action + ", message: " + message +
           ")";
}

}  // namespace

// The base class is initialised before the members, so the text is composed while message and
// action still hold their content; only afterwards are they moved into the fields.
TrtcOperationError::TrtcOperationError(TrtcOperationErrorPlatform platform, std::string message, std::string action)
    : std::runtime_error(operationErrorText(platform, message, action)),
      platform_(platform),
      message_(std::move(message)),
      action_(std::move(action)) {}

std::string TrtcOperationError::toString() const { return what(); }

}  // namespace app
