/*
 * Turns two SDK enums into plain values: a listener event into its name and a video resolution
 * into its pixel size. Neither switch has a default label, so a compiler that checks enum switches
 * can point out an enumerator without a case. A value that matches no case reaches the return
 * after the switch.
 */
#include "trtc_sdk/trtc_cloud_listener.h"
#include "trtc_sdk/trtc_types.h"

namespace trtc {

// The views refer to string literals, so callers may keep them for the life of the program. An
// event added to the enum needs a case here, or it is named "unknown".
std::string_view listenerTypeName(TRTCCloudListener type) {
    switch (type) {
    case TRTCCloudListener::onError: return "onError";
    case TRTCCloudListener::onWarning: return "onWarning";
    case TRTCCloudListener::onEnterRoom: return "onEnterRoom";
    case TRTCCloudListener::onExitRoom: return "onExitRoom";
    case TRTCCloudListener::onRemoteUserEnterRoom: return "onRemoteUserEnterRoom";
    case TRTCCloudListener::onRemoteUserLeaveRoom: return "onRemoteUserLeaveRoom";
    case TRTCCloudListener::onUserVideoAvailable: return "onUserVideoAvailable";
    case TRTCCloudListener::onUserSubStreamAvailable: return "onUserSubStreamAvailable";
    case TRTCCloudListener::onUserAudioAvailable: return "onUserAudioAvailable";
    case TRTCCloudListener::onFirstVideoFrame: return "onFirstVideoFrame";
    case TRTCCloudListener::onUserVideoSizeChanged: return "onUserVideoSizeChanged";
    case TRTCCloudListener::onNetworkQuality: return "onNetworkQuality";
    case TRTCCloudListener::onStatistics: return "onStatistics";
    case TRTCCloudListener::onConnectionLost: return "onConnectionLost";
    case TRTCCloudListener::onTryToReconnect: return "onTryToReconnect";
    case TRTCCloudListener::onConnectionRecovery: return "onConnectionRecovery";
    case TRTCCloudListener::onUserVoiceVolume: return "onUserVoiceVolume";
    case TRTCCloudListener::onSystemAudioLoopbackError: return "onSystemAudioLoopbackError";
    case TRTCCloudListener::onScreenCaptureStarted: return "onScreenCaptureStarted";
    case TRTCCloudListener::onScreenCapturePaused: return "onScreenCapturePaused";
    case TRTCCloudListener::onScreenCaptureResumed: return "onScreenCaptureResumed";
    case TRTCCloudListener::onScreenCaptureStopped: return "onScreenCaptureStopped";
    case TRTCCloudListener::onTestMicVolume: return "onTestMicVolume";
    }
    return "unknown";
}

// Sizes are width by height in landscape. The first four are 4:3, the others 16:9.
QSize resolutionSize(TRTCVideoResolution resolution) {
    switch (resolution) {
    case TRTCVideoResolution::res_160_120: return {160, 120};
    case TRTCVideoResolution::res_320_240: return {320, 240};
    case TRTCVideoResolution::res_480_360: return {480, 360};
    case TRTCVideoResolution::res_640_480: return {640, 480};
    case TRTCVideoResolution::res_640_360: return {640, 360};
    case TRTCVideoResolution::res_960_540: return {960, 540};
    case TRTCVideoResolution::res_1280_720: return {1280, 720};
    case TRTCVideoResolution::res_1920_1080: return {1920, 1080};
    }
    // The fallback equals res_640_360, so the result is never an empty size.
    return {640, 360};
}

}  // namespace trtc
