#pragma once
// The media engine of a live session: rooms, local and remote media, screen
// sharing, stream profiles, system-audio loop-back, background music and
// device selection over the real-time SDK. Parties learn what happens through
// listener records registered on the engine's event bus. The only way to get
// one is getTrtcEngine (trtc_engine_native.h).
//
// Expected order of use: registerListener, initialize, enterRoom, media
// operations, leaveRoom, destroy. Operations that need the SDK before
// initialize fail with "TRTCCloud is not initialized" (or "DeviceManager is
// not initialized"). The engine takes no locks: its owner serialises calls.
// Every coroutine takes its arguments by value.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "core/libraries/event_bus.h"
#include "feature/packages/trtc/trtc_engine_events.h"
#include "feature/packages/trtc/trtc_engine_types.h"
#include "feature/enums/trtc_settings_types.h"
#include "feature/packages/trtc/trtc_stream_profile.h"

namespace app {

class TrtcEngine : public EventBusListenable<TrtcEngineEventListener> {
public:
    ~TrtcEngine() override = default;
    TrtcEngine(const TrtcEngine&) = delete;
    TrtcEngine& operator=(const TrtcEngine&) = delete;

    // Lifecycle.
    virtual QCoro::Task<void> initialize(TrtcEngineExternalAudioMode mode) = 0;
    // Fails on an SDK error, a negative entry result or after 10 s.
    virtual QCoro::Task<void> enterRoom(std::optional<std::string> privateMapKey, std::string roomId,
                                        std::string userId, std::string userSig) = 0;
    virtual QCoro::Task<void> leaveRoom() = 0;
    // Never fails for SDK errors.
    virtual QCoro::Task<void> destroy() = 0;

    // System-audio loop-back and external audio mode.
    virtual void setExternalAudioMode(TrtcEngineExternalAudioMode mode) = 0;
    virtual QCoro::Task<void> startSystemAudioLoopbackNativeOnly(std::optional<std::string> deviceName) = 0;
    virtual QCoro::Task<void> stopSystemAudioLoopbackNativeOnly() = 0;
    virtual QCoro::Task<void> setSystemAudioLoopbackVolumeNativeOnly(std::int64_t volume) = 0;

    // Background music.
    virtual QCoro::Task<void> startBgm(std::int64_t musicId, std::string pathOrUrl) = 0;
    virtual QCoro::Task<void> stopBgm(std::int64_t musicId) = 0;
    virtual QCoro::Task<void> setBgmPlayoutVolume(std::int64_t musicId, std::int64_t volume) = 0;
    virtual QCoro::Task<void> setBgmPublishVolume(std::int64_t musicId, std::int64_t volume) = 0;
    virtual QCoro::Task<void> setBgmSpeedRate(std::int64_t musicId, double rate) = 0;
    virtual QCoro::Task<std::int64_t> getBgmDurationMs(std::string path) = 0;

    // Local and remote media.
    virtual QCoro::Task<void> startLocalVideo(std::optional<std::string> deviceId, std::int64_t viewId) = 0;
    virtual QCoro::Task<void> stopLocalVideo() = 0;
    virtual QCoro::Task<void> updateLocalVideo(std::int64_t viewId) = 0;
    virtual QCoro::Task<void> startRemoteVideo(std::string userId, TrtcVideoSource source, std::int64_t viewId) = 0;
    virtual QCoro::Task<void> stopRemoteVideo(std::string userId, TrtcVideoSource source) = 0;
    // True when the requested microphone was missing and the first listed
    // one was used.
    virtual QCoro::Task<bool> startLocalAudio(std::optional<std::string> deviceId) = 0;
    virtual QCoro::Task<void> stopLocalAudio() = 0;
    virtual QCoro::Task<void> startAcousticNoiseSuppression() = 0;
    virtual QCoro::Task<void> stopAcousticNoiseSuppression() = 0;
    virtual QCoro::Task<void> startAcousticGainControl() = 0;
    virtual QCoro::Task<void> stopAcousticGainControl() = 0;
    virtual QCoro::Task<void> startAcousticEchoCancellation() = 0;
    virtual QCoro::Task<void> stopAcousticEchoCancellation() = 0;
    virtual QCoro::Task<void> startVirtualBackground(TrtcVirtualBackgroundOptions options) = 0;
    virtual QCoro::Task<void> stopVirtualBackground() = 0;

    // Screen sharing; failures are TrtcOperationError.
    virtual QCoro::Task<void> startLocalScreenShare(std::optional<std::string> captureId,
                                                    std::optional<std::int64_t> viewId) = 0;
    virtual QCoro::Task<void> stopLocalScreenShare() = 0;

    // Stream profiles.
    virtual QCoro::Task<void> setMainStreamProfile(TrtcSize size, std::int64_t fps,
                                                   std::optional<std::int64_t> bitrate) = 0;
    virtual QCoro::Task<void> setSubStreamProfile(TrtcSize size, std::int64_t fps, std::int64_t bitrate) = 0;
    virtual QCoro::Task<void> setEncoderStrategy(TrtcEncoderStrategy strategy) = 0;
    virtual QCoro::Task<void> setDecoderStrategy(TrtcDecoderStrategy strategy) = 0;
    virtual QCoro::Task<void> setNetworkQosPreference(TrtcNetworkQosPreference preference) = 0;

    // Devices.
    virtual QCoro::Task<bool> setSpeakerDevice(std::optional<std::string> deviceId) = 0;
    virtual QCoro::Task<std::optional<std::string>> getMicrophoneDeviceName(std::string deviceId) = 0;
    virtual QCoro::Task<std::optional<std::string>> getSpeakerDeviceName(std::string deviceId) = 0;
    virtual QCoro::Task<std::optional<std::string>> getCameraDeviceName(std::string deviceId) = 0;
    virtual QCoro::Task<std::optional<nlohmann::ordered_json>> getAudioOutputLogState() = 0;

protected:
    explicit TrtcEngine(const async::Context& ctx) : EventBusListenable<TrtcEngineEventListener>(ctx) {}
};

}  // namespace app
