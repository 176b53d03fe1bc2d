#pragma once
// Parameter records and enums of the real-time media SDK stand-in. Numbering
// follows the SDK's own where callers send numbers (stream types, fill modes,
// resolutions, device types).
#include <cstdint>
#include <stdexcept>
#include <string>

#include <QImage>

#include "trtc_sdk/trtc_cloud_listener.h"

namespace trtc {

// Thrown by a call that fails synchronously (bad argument, a call the test
// control made fail). code is an SDK error code (negative).
class TRTCError : public std::runtime_error {
public:
    TRTCError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// Common error codes of synchronous failures.
inline constexpr int kErrInvalidParameter = -1001;
inline constexpr int kErrNotSupported = -1002;
inline constexpr int kErrNotInRoom = -3301;

enum class TRTCAppScene : int { videoCall = 0, live = 1, audioCall = 2, voiceChatRoom = 3 };

enum class TRTCRoleType : int { anchor = 20, audience = 21 };

// Room entry parameters. A room is named by roomId when it is not 0, else by strRoomId.
struct TRTCParams {
    std::uint32_t sdkAppId = 0;
    std::string userId;
    std::string userSig;
    std::uint32_t roomId = 0;
    std::string strRoomId;
    TRTCRoleType role = TRTCRoleType::anchor;
    std::string streamId;
    std::string userDefineRecordId;
    std::string privateMapKey;
    std::string businessInfo;
};

enum class TRTCAudioQuality : int { speech = 1, defaultQuality = 2, music = 3 };

enum class TRTCVideoRotation : int { rotation0 = 0, rotation90 = 1, rotation180 = 2, rotation270 = 3 };
enum class TRTCVideoFillMode : int { fill = 0, fit = 1 };
enum class TRTCVideoMirrorType : int { autoMirror = 0, enable = 1, disable = 2 };

struct TRTCRenderParams {
    TRTCVideoRotation rotation = TRTCVideoRotation::rotation0;
    TRTCVideoFillMode fillMode = TRTCVideoFillMode::fill;
    TRTCVideoMirrorType mirrorType = TRTCVideoMirrorType::autoMirror;
};

struct TRTCAudioVolumeEvaluateParams {
    int interval = 300;  // ms; 0 or less switches the evaluation off
    bool enableVadDetection = false;
    bool enablePitchCalculation = false;
    bool enableSpectrumCalculation = false;
};

enum class TRTCVideoResolution : int {
    res_160_120 = 56,
    res_320_240 = 58,
    res_480_360 = 60,
    res_640_480 = 62,
    res_640_360 = 108,
    res_960_540 = 110,
    res_1280_720 = 112,
    res_1920_1080 = 114,
};
enum class TRTCVideoResolutionMode : int { landscape = 0, portrait = 1 };

// Width and height of a resolution in landscape orientation.
QSize resolutionSize(TRTCVideoResolution resolution);

struct TRTCVideoEncParam {
    TRTCVideoResolution videoResolution = TRTCVideoResolution::res_640_360;
    TRTCVideoResolutionMode resMode = TRTCVideoResolutionMode::landscape;
    int videoFps = 15;
    int videoBitrate = 550;  // kbps
    int minVideoBitrate = 0;
    bool enableAdjustRes = false;
};

enum class TRTCVideoQosPreference : int { smooth = 1, clear = 2 };
enum class TRTCQosControlMode : int { client = 0, server = 1 };

struct TRTCNetworkQosParam {
    TRTCVideoQosPreference preference = TRTCVideoQosPreference::clear;
    TRTCQosControlMode controlMode = TRTCQosControlMode::server;
};

// Screen capture.
enum class TRTCScreenCaptureSourceType : int { unknown = -1, window = 0, screen = 1, custom = 2 };

struct TRTCSize {
    int width = 0;
    int height = 0;
};

struct TRTCRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct TRTCScreenCaptureSourceInfo {
    TRTCScreenCaptureSourceType type = TRTCScreenCaptureSourceType::unknown;
    std::int64_t sourceId = 0;  // window number or display number
    std::string sourceName;
    QImage thumbBGRA;  // null when not asked for (size 0)
    QImage iconBGRA;
    bool isMinimizeWindow = false;
    bool isMainScreen = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct TRTCScreenCaptureProperty {
    bool enableCaptureMouse = true;
    bool enableHighLight = true;
    bool enableHighPerformance = true;
    int highLightColor = 0;
    int highLightWidth = 0;
    bool enableCaptureChildWindow = false;
};

// Devices.
enum class TXMediaDeviceType : int { unknown = -1, mic = 0, speaker = 1, camera = 2 };

struct TXDeviceInfo {
    std::string deviceId;
    std::string deviceName;
    bool operator==(const TXDeviceInfo&) const = default;
};

enum class TXAudioRoute : int { speakerphone = 0, earpiece = 1 };

// Background music.
struct AudioMusicParam {
    int id = 0;
    std::string path;  // local file path or URL
    int loopCount = 0;
    bool publish = false;
    bool isShortFile = false;
    std::int64_t startTimeMS = 0;
    std::int64_t endTimeMS = 0;  // 0: to the end
};

}  // namespace trtc
