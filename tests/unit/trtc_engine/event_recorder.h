/*
 * Turns engine callbacks into strings that tests can compare exactly. recordingListener builds a
 * listener whose callbacks share one small appending function; each formats its arguments, with
 * helpers for sizes, optional numbers and network quality, and pushes the result to the caller's
 * vector. Enum values appear under the names app::name gives them, and absent values as null or
 * none, which keeps them distinct from 0. The vector is held by reference and must outlive the
 * listener and every copy of its callbacks.
 */
#pragma once
// Listener records that write every engine callback they get as one line of
// text, so that a test compares what each party saw in order.
#include <memory>
#include <string>
#include <vector>

#include "feature/packages/trtc/trtc_engine_events.h"
#include "trtc_codes/engine_error_code.h"

namespace trtcenginetest {

// Each side is cut toward zero to a whole number, so 1280.9 by 720.9 reads 1280x720. Both sides
// must be finite and fit a long long, since the cast is undefined otherwise.
inline std::string sizeText(app::TrtcSize size) {
    return std::to_string(static_cast<long long>(size.width)) + "x" +
           std::to_string(static_cast<long long>(size.height));
}

// A present 0 prints as 0 and only an absent value as null, so a test can tell a measured zero
// from a missing figure.
inline std::string optionalText(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

inline std::string qualityEventText(const app::TrtcNetworkQualityChangedEvent& e) {
    std::string users;
    for (const auto& [id, quality] : e.remoteUserQualities) {
        // Each entry holds at least its colon, so users is empty only before the first one, even
        // when an id is empty.
        if (!users.empty()) users += ", ";
        users += id + ":" + std::string(app::name(quality));
    }
    return "local=" + std::string(app::name(e.localQuality)) + ", remote=" + std::string(app::name(e.remoteQuality)) +
           ", users=[" + users + "]";
}

// Every callback set; each call appends "<tag><callback>(<arguments>)".
inline std::shared_ptr<app::TrtcEngineEventListener> recordingListener(std::vector<std::string>& calls,
                                                                       std::string tag = "") {
    auto l = std::make_shared<app::TrtcEngineEventListener>();
    // The tag is copied into this function, and each callback below holds its own copy of it, so
    // nothing here refers to a local once the listener is returned.
    auto add = [&calls, tag](std::string text) { calls.push_back(tag + text); };
    l->onConnectionStatusChanged = [add](app::TrtcEngineConnectionStatus s) {
        add("onConnectionStatusChanged(" + std::string(app::name(s)) + ")");
    };
    l->onRoomDismissed = [add] { add("onRoomDismissed()"); };
    l->onRemoteUserEnterRoom = [add](const std::string& id) { add("onRemoteUserEnterRoom(" + id + ")"); };
    l->onRemoteUserLeaveRoom = [add](const std::string& id, app::TrtcEngineRemoteUserLeaveRoomReason r) {
        add("onRemoteUserLeaveRoom(" + id + ", " + std::string(app::name(r)) + ")");
    };
    l->onRemoteUserAudioAvailabilityChanged = [add](const std::string& id, bool available) {
        add("onRemoteUserAudioAvailabilityChanged(" + id + ", " + (available ? "true" : "false") + ")");
    };
    l->onRemoteUserVideoAvailabilityChanged = [add](const std::string& id, app::TrtcVideoSource s, bool available) {
        add("onRemoteUserVideoAvailabilityChanged(" + id + ", " + std::string(app::name(s)) + ", " +
            (available ? "true" : "false") + ")");
    };
    l->onVideoSizeChanged = [add](const std::string& id, app::TrtcVideoSource s, app::TrtcSize size) {
        add("onVideoSizeChanged(" + id + ", " + std::string(app::name(s)) + ", " + sizeText(size) + ")");
    };
    l->onFirstVideoFrame = [add](const std::string& id, app::TrtcVideoSource s, app::TrtcSize size) {
        add("onFirstVideoFrame(" + id + ", " + std::string(app::name(s)) + ", " + sizeText(size) + ")");
    };
    l->onSpeakingUsersChanged = [add](const std::vector<std::string>& ids) {
        std::string text;
        // Ids are quoted so that an empty id shows: one unnamed speaker gives [''] while no
        // speaker gives [].
        for (const auto& id : ids) text += (text.empty() ? "'" : ", '") + id + "'";
        add("onSpeakingUsersChanged([" + text + "])");
    };
    l->onScreenShareStarted = [add] { add("onScreenShareStarted()"); };
    l->onScreenShareStopped = [add] { add("onScreenShareStopped()"); };
    l->onScreenShareStoppedBySystem = [add] { add("onScreenShareStoppedBySystem()"); };
    l->onNetworkQualityChanged = [add](const app::TrtcNetworkQualityChangedEvent& e) {
        add("onNetworkQualityChanged(" + qualityEventText(e) + ")");
    };
    l->onStatisticsChanged = [add](const app::TrtcEngineStatistics& s) {
        // Of the statistics only the local audio bitrate is written, cut to a whole number; a
        // bitrate of 0 reads audio=0 and a missing audio entry audio=none.
        add("onStatisticsChanged(audio=" +
            (s.local.audio ? std::to_string(static_cast<long long>(s.local.audio->audioBitrate)) : "none") + ")");
    };
    l->onNetworkStatisticsSample = [add](const app::TrtcNetworkStatisticsSample& s) {
        add("onNetworkStatisticsSample(rtt=" + optionalText(s.rttMs) + ", up=" + optionalText(s.uplinkLossPercent) +
            ", down=" + optionalText(s.downlinkLossPercent) + ")");
    };
    l->onSystemAudioLoopbackError = [add](std::int64_t code) {
        add("onSystemAudioLoopbackError(" + std::to_string(code) + ")");
    };
    l->onSystemAudioLoopbackDeviceNameUnsupported = [add] { add("onSystemAudioLoopbackDeviceNameUnsupported()"); };
    // The raw code is written even when there is no enum value for it, so an unlisted code such as
    // 123456 reads onError(none, 123456).
    l->onError = [add](std::optional<app::TrtcEngineNativeErrorCode> value, std::int64_t code) {
        add("onError(" + (value ? std::string(app::TrtcEngineErrorCode(*value).name()) : "none") + ", " +
            std::to_string(code) + ")");
    };
    l->onWarning = [add](std::optional<app::TrtcEngineNativeWarningCode> value, std::int64_t code) {
        add("onWarning(" + (value ? std::string(app::TrtcEngineErrorCode(*value).name()) : "none") + ", " +
            std::to_string(code) + ")");
    };
    l->onBgmPlayStarted = [add](std::int64_t id, std::int64_t code) {
        add("onBgmPlayStarted(" + std::to_string(id) + ", " + std::to_string(code) + ")");
    };
    return l;
}

}  // namespace trtcenginetest
