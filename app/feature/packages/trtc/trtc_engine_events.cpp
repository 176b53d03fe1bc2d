/*
 * Converts the loosely typed JSON of SDK events into the engine's event records. The small readers
 * at the top replace an absent or mistyped value with a fallback, and the converters below use
 * fallbacks they can recognise, such as -1 for a number that must not be negative. Lists pass
 * through one array reader, so a missing list simply means no loop rounds. No state is kept
 * between events.
 */
#include "feature/packages/trtc/trtc_engine_events.h"

#include <algorithm>

#include "json/strict.h"
#include "trtc_codes/engine_error_code.h"

namespace app {

// Searches the list linearly. networkQualityEvent stores each user once, so the first match is the
// only one there.
TrtcEngineNetworkQuality TrtcNetworkQualityChangedEvent::qualityForUser(const std::string& userId) const {
    for (const auto& [id, quality] : remoteUserQualities)
        if (id == userId) return quality;
    return remoteQuality;
}

namespace trtc_events {

std::int64_t intParam(const Json& params, const char* key, std::int64_t fallback) {
    return json::Reader(params).ifInt(key).value_or(fallback);
}

std::string textParam(const Json& params, const char* key) {
    return json::Reader(params).ifString(key).value_or(std::string());
}

bool boolParam(const Json& params, const char* key) { return json::Reader(params).ifBool(key).value_or(false); }

namespace {

// The array under key, or an empty one.
const Json& arrayParam(const Json& params, const char* key) {
    // Static because the function returns a reference; a local empty array would be gone before
    // the caller's loop reads it.
    static const Json empty = Json::array();
    const Json* array = json::Reader(params).ifArray(key);
    return array ? *array : empty;
}

}  // namespace

TrtcEngineNetworkQuality aggregateRemoteNetworkQuality(
    const std::vector<std::pair<std::string, TrtcEngineNetworkQuality>>& qualities) {
    auto worst = TrtcEngineNetworkQuality::unknown;
    for (const auto& entry : qualities)
        if (entry.second > worst) worst = entry.second;
    return worst;
}

TrtcNetworkQualityChangedEvent networkQualityEvent(const Json& params) {
    TrtcNetworkQualityChangedEvent event;
    if (params.is_object()) {
        auto local = params.find("localQuality");
        if (local != params.end()) event.localQuality = networkQualityFromSdk(intParam(*local, "quality"));
    }
    for (const Json& info : arrayParam(params, "remoteQuality")) {
        const std::string userId = textParam(info, "userId");
        const auto quality = networkQualityFromSdk(intParam(info, "quality"));
        auto& list = event.remoteUserQualities;
        // A user listed twice keeps the first position but takes the later quality: a=good, b=bad,
        // a=poor gives a=poor, b=bad.
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == userId; });
        if (it != list.end())
            it->second = quality;
        else
            list.emplace_back(userId, quality);
    }
    // Computed after the merge, so a quality that a later entry replaced no longer counts.
    event.remoteQuality = aggregateRemoteNetworkQuality(event.remoteUserQualities);
    return event;
}

TrtcEngineStatistics statistics(const Json& params) {
    TrtcEngineStatistics out;
    std::optional<std::int64_t> best;
    for (const Json& entry : arrayParam(params, "localStatisticsArray")) {
        // The fallback -1 makes an entry without a bitrate fail the next check, while a real 0
        // still counts. Bitrates of 32, missing and 48 give 48; if all are missing, the audio part
        // stays absent.
        const std::int64_t bitrate = intParam(entry, "audioBitrate", -1);
        if (bitrate < 0) continue;
        if (!best || bitrate > *best) best = bitrate;
    }
    if (best) out.local.audio = TrtcEngineLocalAudioStatistics{static_cast<double>(*best)};
    return out;
}

TrtcNetworkStatisticsSample networkStatisticsSample(const Json& params) {
    auto nonNegative = [&](const char* key) -> std::optional<std::int64_t> {
        const std::int64_t value = intParam(params, key, -1);
        if (value < 0) return std::nullopt;
        return value;
    };
    return {nonNegative("rtt"), nonNegative("upLoss"), nonNegative("downLoss")};
}

std::vector<std::string> speakingUsers(const Json& params) {
    std::vector<std::string> ids;
    for (const Json& info : arrayParam(params, "userVolumes")) {
        // A missing volume reads as 0 and is skipped too. An empty id is kept, because it stands
        // for the local user.
        if (intParam(info, "volume") <= 0) continue;
        std::string id = textParam(info, "userId");
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
    }
    return ids;
}

bool isScreenShareStartErrorCode(std::int64_t code) {
    // A code outside the known enumeration yields no value and is therefore not a screen-share
    // failure.
    const auto value = fromCode<TrtcEngineNativeErrorCode>(code);
    if (!value) return false;
    switch (*value) {
        case TrtcEngineNativeErrorCode::screenCaptureStartFail:
        case TrtcEngineNativeErrorCode::screenCaptureUnsupported:
        case TrtcEngineNativeErrorCode::serverCenterNoPrivilegePushSubVideo:
        case TrtcEngineNativeErrorCode::serverCenterAnotherUserPushSubVideo: return true;
        default: return false;
    }
}

}  // namespace trtc_events

}  // namespace app
