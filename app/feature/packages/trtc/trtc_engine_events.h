#pragma once
// What the media engine announces: the listener record with its optional
// callbacks, the records that carry network quality and statistics, and the
// conversions from the SDK's event parameters to them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/libraries/event_bus.h"
#include "feature/packages/trtc/trtc_engine_types.h"
#include "trtc_codes/native_error_code.h"
#include "trtc_codes/native_warning_code.h"
#include "trtc_codes/network_quality.h"

namespace app {

struct TrtcNetworkQualityChangedEvent {
    TrtcEngineNetworkQuality localQuality = TrtcEngineNetworkQuality::unknown;
    // The worst remote quality (`unknown` with no remote user).
    TrtcEngineNetworkQuality remoteQuality = TrtcEngineNetworkQuality::unknown;
    // Per remote user, in the order the SDK listed the users.
    std::vector<std::pair<std::string, TrtcEngineNetworkQuality>> remoteUserQualities;

    // That user's quality; a user missing from the event reads as the worst
    // remote quality.
    TrtcEngineNetworkQuality qualityForUser(const std::string& userId) const;

    bool operator==(const TrtcNetworkQualityChangedEvent&) const = default;
};

// Round-trip time (ms) and losses (percent); the SDK's negative values are
// absent.
struct TrtcNetworkStatisticsSample {
    std::optional<std::int64_t> rttMs;
    std::optional<std::int64_t> uplinkLossPercent;
    std::optional<std::int64_t> downlinkLossPercent;

    bool operator==(const TrtcNetworkStatisticsSample&) const = default;
};

struct TrtcEngineLocalAudioStatistics {
    double audioBitrate = 0;
    bool operator==(const TrtcEngineLocalAudioStatistics&) const = default;
};

struct TrtcEngineLocalStatistics {
    std::optional<TrtcEngineLocalAudioStatistics> audio;
    bool operator==(const TrtcEngineLocalStatistics&) const = default;
};

struct TrtcEngineStatistics {
    TrtcEngineLocalStatistics local;
    bool operator==(const TrtcEngineStatistics&) const = default;
};

// One party's callbacks; every one may be empty, and the engine calls only
// those that are set.
struct TrtcEngineEventListener : EventBusListener {
    std::function<void(TrtcEngineConnectionStatus)> onConnectionStatusChanged;
    std::function<void()> onRoomDismissed;
    std::function<void(const std::string& userId)> onRemoteUserEnterRoom;
    std::function<void(const std::string& userId, TrtcEngineRemoteUserLeaveRoomReason)> onRemoteUserLeaveRoom;
    std::function<void(const std::string& userId, bool available)> onRemoteUserAudioAvailabilityChanged;
    std::function<void(const std::string& userId, TrtcVideoSource, bool available)>
        onRemoteUserVideoAvailabilityChanged;
    std::function<void(const std::string& userId, TrtcVideoSource, TrtcSize)> onVideoSizeChanged;
    std::function<void(const std::string& userId, TrtcVideoSource, TrtcSize)> onFirstVideoFrame;
    // The local user is the empty text.
    std::function<void(const std::vector<std::string>& userIds)> onSpeakingUsersChanged;
    std::function<void()> onScreenShareStarted;
    std::function<void()> onScreenShareStopped;
    std::function<void()> onScreenShareStoppedBySystem;
    std::function<void(const TrtcNetworkQualityChangedEvent&)> onNetworkQualityChanged;
    std::function<void(const TrtcEngineStatistics&)> onStatisticsChanged;
    std::function<void(const TrtcNetworkStatisticsSample&)> onNetworkStatisticsSample;
    std::function<void(std::int64_t errorCode)> onSystemAudioLoopbackError;
    // Set by the running-session view; this engine never fires it.
    std::function<void()> onSystemAudioLoopbackDeviceNameUnsupported;
    std::function<void(std::optional<TrtcEngineNativeErrorCode>, std::int64_t code)> onError;
    std::function<void(std::optional<TrtcEngineNativeWarningCode>, std::int64_t code)> onWarning;
    // errorCode 0: the music started.
    std::function<void(std::int64_t musicId, std::int64_t errorCode)> onBgmPlayStarted;
};

// Conversions of SDK event parameters. They accept absent or wrongly typed
// values (read as missing) and never throw.
namespace trtc_events {

using Json = nlohmann::ordered_json;

// An integer parameter, or `fallback` when absent or not an integer.
std::int64_t intParam(const Json& params, const char* key, std::int64_t fallback = 0);
// A text parameter, or "" when absent or not a text.
std::string textParam(const Json& params, const char* key);
// A boolean parameter, or false when absent or not a boolean.
bool boolParam(const Json& params, const char* key);

// The worst of the qualities: the one with the greatest ordinal, `unknown`
// when there is none.
TrtcEngineNetworkQuality aggregateRemoteNetworkQuality(
    const std::vector<std::pair<std::string, TrtcEngineNetworkQuality>>& qualities);
// onNetworkQuality {"localQuality": {...}, "remoteQuality": [...]}.
TrtcNetworkQualityChangedEvent networkQualityEvent(const Json& params);
// onStatistics: the local stream with the greatest audio bitrate.
TrtcEngineStatistics statistics(const Json& params);
// onStatistics: round-trip time and losses.
TrtcNetworkStatisticsSample networkStatisticsSample(const Json& params);
// onUserVoiceVolume: the ids with a volume above 0, in list order, once each.
std::vector<std::string> speakingUsers(const Json& params);
// Whether an SDK error code means that a screen share could not start.
bool isScreenShareStartErrorCode(std::int64_t code);

}  // namespace trtc_events

}  // namespace app
