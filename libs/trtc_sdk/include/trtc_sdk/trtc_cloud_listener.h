#pragma once
// Events of the real-time media SDK, as its binding delivers them: a type and
// a map of parameters. Every registered listener gets every event, in the
// order the listeners were registered, on the thread of the cloud instance.
//
// Parameters per type (keys exactly as below; absent keys are not an error
// for a reader, which treats them as missing values):
//   onError                   {"errCode": int, "errMsg": string}
//   onWarning                 {"warningCode": int, "warningMsg": string}
//   onEnterRoom               {"result": int}   (elapsed ms, or a negative error)
//   onExitRoom                {"reason": int}   (0 left, 1 kicked out, 2 room dismissed)
//   onRemoteUserEnterRoom     {"userId": string}
//   onRemoteUserLeaveRoom     {"userId": string, "reason": int}
//   onUserVideoAvailable      {"userId": string, "available": bool}
//   onUserSubStreamAvailable  {"userId": string, "available": bool}
//   onUserAudioAvailable      {"userId": string, "available": bool}
//   onFirstVideoFrame         {"userId": string, "streamType": int, "width": int, "height": int}
//                             (the local user's stream has the empty user id)
//   onUserVideoSizeChanged    {"userId": string, "streamType": int, "newWidth": int, "newHeight": int}
//   onNetworkQuality          {"localQuality": {"userId": "", "quality": int},
//                              "remoteQuality": [{"userId": string, "quality": int}, ...]}
//   onStatistics              {"appCpu": int, "systemCpu": int, "rtt": int, "upLoss": int,
//                              "downLoss": int, "sendBytes": int, "receiveBytes": int,
//                              "localStatisticsArray": [{"width", "height", "frameRate",
//                                  "videoBitrate", "audioSampleRate", "audioBitrate",
//                                  "streamType"} ...],
//                              "remoteStatisticsArray": [{"userId", "finalLoss", "width",
//                                  "height", "frameRate", "videoBitrate", "audioSampleRate",
//                                  "audioBitrate", "streamType"} ...]}
//   onConnectionLost, onTryToReconnect, onConnectionRecovery   {}
//   onUserVoiceVolume         {"userVolumes": [{"userId": string, "volume": int 0..100}, ...],
//                              "totalVolume": int}   (the local user has the empty user id)
//   onSystemAudioLoopbackError {"errCode": int}
//   onScreenCaptureStarted    {}
//   onScreenCapturePaused, onScreenCaptureResumed, onScreenCaptureStopped   {"reason": int}
//   onTestMicVolume           {"volume": int 0..100}   (the device manager's microphone test)
// Qualities are 0 unknown, 1 excellent, 2 good, 3 poor, 4 bad, 5 very bad, 6 down.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string_view>

namespace trtc {

using Json = nlohmann::ordered_json;

enum class TRTCCloudListener {
    onError,
    onWarning,
    onEnterRoom,
    onExitRoom,
    onRemoteUserEnterRoom,
    onRemoteUserLeaveRoom,
    onUserVideoAvailable,
    onUserSubStreamAvailable,
    onUserAudioAvailable,
    onFirstVideoFrame,
    onUserVideoSizeChanged,
    onNetworkQuality,
    onStatistics,
    onConnectionLost,
    onTryToReconnect,
    onConnectionRecovery,
    onUserVoiceVolume,
    onSystemAudioLoopbackError,
    onScreenCaptureStarted,
    onScreenCapturePaused,
    onScreenCaptureResumed,
    onScreenCaptureStopped,
    onTestMicVolume,
};

// The event's name as listed above ("onEnterRoom").
std::string_view listenerTypeName(TRTCCloudListener type);

// Stream types of a user's video.
enum class TRTCVideoStreamType : int { big = 0, small = 1, sub = 2 };

using ListenerFunction = std::function<void(TRTCCloudListener type, const Json& params)>;

}  // namespace trtc
