#pragma once
// The desktop media engine over the real-time SDK's process-wide cloud.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/async.h"
#include "core/logger/logger.h"
#include "feature/plugins/tavrin_device_manager.h"
#include "feature/packages/trtc/trtc_engine.h"
#include "trtc_codes/text_lookup.h"
#include "feature/packages/trtc/trtc_engine_event_relay.h"
#include "trtc_sdk/trtc_cloud.h"

namespace app {

// An engine operation called in a state that does not allow it ("TRTCCloud
// is not initialized", a failed room entry).
class TrtcEngineStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// What an engine needs of its window.
struct TrtcEngineServices {
    const async::Context* ctx = nullptr;  // the window's context: bus, timers
    Logger* logger = nullptr;
    // The host's screen-recording permission; null: never asked.
    std::shared_ptr<TrtcScreenCapturePermissions> screenCapturePermissions;
    // The host's device manager (volumes of single output devices); null:
    // such requests fail and are logged.
    std::shared_ptr<SpeakerVolumeChannel> speakerVolumes;
    // The window's current text tree (messages of failed device switches);
    // null: English.
    const TextLookup* texts = nullptr;
};

// The SDK application id the build was configured with (0 when the setting
// is not a number).
std::int64_t buildTrtcSdkAppId();

// True for the SDK's virtual loop-back output device: the name, trimmed and
// lower-cased, is "trtc audio device" or begins with it and a blank.
bool isHiddenAudioDeviceName(const std::optional<std::string>& name);

// A new engine; nothing touches the SDK before initialize. The window's
// context and logger must outlive it.
std::shared_ptr<TrtcEngine> getTrtcEngine(std::int64_t sdkAppId, TrtcEngineServices services);

class TrtcEngineNative final : public TrtcEngine {
public:
    TrtcEngineNative(std::int64_t sdkAppId, TrtcEngineServices services);
    // Only forgets: SDK events still queued for this engine are dropped.
    ~TrtcEngineNative() override;

    QCoro::Task<void> initialize(TrtcEngineExternalAudioMode mode) override;
    QCoro::Task<void> enterRoom(std::optional<std::string> privateMapKey, std::string roomId, std::string userId,
                                std::string userSig) override;
    QCoro::Task<void> leaveRoom() override;
    QCoro::Task<void> destroy() override;

    void setExternalAudioMode(TrtcEngineExternalAudioMode mode) override;
    QCoro::Task<void> startSystemAudioLoopbackNativeOnly(std::optional<std::string> deviceName) override;
    QCoro::Task<void> stopSystemAudioLoopbackNativeOnly() override;
    QCoro::Task<void> setSystemAudioLoopbackVolumeNativeOnly(std::int64_t volume) override;

    QCoro::Task<void> startBgm(std::int64_t musicId, std::string pathOrUrl) override;
    QCoro::Task<void> stopBgm(std::int64_t musicId) override;
    QCoro::Task<void> setBgmPlayoutVolume(std::int64_t musicId, std::int64_t volume) override;
    QCoro::Task<void> setBgmPublishVolume(std::int64_t musicId, std::int64_t volume) override;
    QCoro::Task<void> setBgmSpeedRate(std::int64_t musicId, double rate) override;
    QCoro::Task<std::int64_t> getBgmDurationMs(std::string path) override;

    QCoro::Task<void> startLocalVideo(std::optional<std::string> deviceId, std::int64_t viewId) override;
    QCoro::Task<void> stopLocalVideo() override;
    QCoro::Task<void> updateLocalVideo(std::int64_t viewId) override;
    QCoro::Task<void> startRemoteVideo(std::string userId, TrtcVideoSource source, std::int64_t viewId) override;
    QCoro::Task<void> stopRemoteVideo(std::string userId, TrtcVideoSource source) override;
    QCoro::Task<bool> startLocalAudio(std::optional<std::string> deviceId) override;
    QCoro::Task<void> stopLocalAudio() override;
    QCoro::Task<void> startAcousticNoiseSuppression() override;
    QCoro::Task<void> stopAcousticNoiseSuppression() override;
    QCoro::Task<void> startAcousticGainControl() override;
    QCoro::Task<void> stopAcousticGainControl() override;
    QCoro::Task<void> startAcousticEchoCancellation() override;
    QCoro::Task<void> stopAcousticEchoCancellation() override;
    QCoro::Task<void> startVirtualBackground(TrtcVirtualBackgroundOptions options) override;
    QCoro::Task<void> stopVirtualBackground() override;

    QCoro::Task<void> startLocalScreenShare(std::optional<std::string> captureId,
                                            std::optional<std::int64_t> viewId) override;
    QCoro::Task<void> stopLocalScreenShare() override;

    QCoro::Task<void> setMainStreamProfile(TrtcSize size, std::int64_t fps,
                                           std::optional<std::int64_t> bitrate) override;
    QCoro::Task<void> setSubStreamProfile(TrtcSize size, std::int64_t fps, std::int64_t bitrate) override;
    QCoro::Task<void> setEncoderStrategy(TrtcEncoderStrategy strategy) override;
    QCoro::Task<void> setDecoderStrategy(TrtcDecoderStrategy strategy) override;
    QCoro::Task<void> setNetworkQosPreference(TrtcNetworkQosPreference preference) override;

    QCoro::Task<bool> setSpeakerDevice(std::optional<std::string> deviceId) override;
    QCoro::Task<std::optional<std::string>> getMicrophoneDeviceName(std::string deviceId) override;
    QCoro::Task<std::optional<std::string>> getSpeakerDeviceName(std::string deviceId) override;
    QCoro::Task<std::optional<std::string>> getCameraDeviceName(std::string deviceId) override;
    QCoro::Task<std::optional<nlohmann::ordered_json>> getAudioOutputLogState() override;

    // The engine's own state, for its owner's logs and for tests.
    bool inRoom() const { return inRoom_; }
    TrtcEngineExternalAudioMode externalAudioMode() const { return externalAudioMode_; }
    const TrtcEngineVideoProfile& mainStreamProfile() const { return mainProfile_; }
    const TrtcEngineVideoProfile& subStreamProfile() const { return subProfile_; }
    TrtcEncoderStrategy encoderStrategy() const { return encoderStrategy_; }

private:
    // A registration of an SDK listener that runs inside the engine's
    // context, and not at all once the engine or the registration is gone.
    struct SdkRegistration {
        trtc::ListenerHandle handle = 0;
        // Not a shared_ptr<bool>: another library of the process (the web
        // engine) exports that instance with type information of its own.
        struct Active {
            bool on = true;
        };
        std::shared_ptr<Active> active;
    };
    SdkRegistration registerSdkListener(std::function<void(trtc::TRTCCloudListener, const trtc::Json&)> fn);
    void unregisterSdkListener(SdkRegistration& registration);

    trtc::TRTCCloud& initializedCloud() const;
    trtc::TXDeviceManager& initializedDeviceManager() const;
    bool isInitialized() const { return cloud_ != nullptr && listener_.has_value(); }

    void notifyConnectionStatus(TrtcEngineConnectionStatus status);
    // Sends {"api": api, "params": params} through the SDK's extended API.
    void callExperimental(const std::string& api, const nlohmann::ordered_json& params);
    void setAudioQualityEx(const nlohmann::ordered_json& params);
    void setMicExcludeOtherAppAudioEnabled();
    void enableAudioProcessing(const char* api, bool enabled);
    void setVideoEncodeParamExFromProfile(const TrtcEngineVideoProfile& profile, int streamType);
    void setVideoEncodeParamEx(const TrtcVideoEncodeParamEx& params);
    bool deviceExists(trtc::TXMediaDeviceType type, const std::string& deviceId);
    void setCurrentDeviceToDefault(trtc::TXMediaDeviceType type);
    trtc::TXAudioEffectManager& initializedAudioEffectManager() const;
    // The engine's music observer, created on first use.
    std::shared_ptr<trtc::TXMusicPlayObserver> ensureBgmPlayObserver();
    // System-audio loop-back: the speaker volume while it runs.
    void adjustSpeakerVolumeForSystemAudioLoopback();
    void recoverSpeakerVolumeAfterSystemAudioLoopbackStopped();
    // Asks the host to set a device's volume without waiting; a failure is
    // logged.
    void setHostSpeakerVolumeLater(const std::string& deviceId, std::int64_t volume);
    // Screen share: the capture target.
    void selectTrainingWindowCaptureTarget(const std::optional<std::string>& captureId);
    void selectDefaultScreenCaptureTarget();
    // Device names of one type; "label" names the operation in logs.
    std::optional<std::string> deviceName(trtc::TXMediaDeviceType type, const std::string& deviceId,
                                          const char* label);
    // The message of a failed speaker switch in the window's language.
    std::string speakerSwitchFailedMessage() const;

    const async::Context* ctx_;
    Logger* logger_;
    std::shared_ptr<SpeakerVolumeChannel> speakerVolumes_;
    const TextLookup* texts_;
    std::int64_t sdkAppId_;
    TrtcEngineVideoProfile mainProfile_ = kTrtcDefaultMainProfile;
    TrtcEngineVideoProfile subProfile_ = kTrtcDefaultSubProfile;
    TrtcEncoderStrategy encoderStrategy_ = TrtcEncoderStrategy::preferHardware;
    trtc::TRTCCloud* cloud_ = nullptr;
    std::optional<SdkRegistration> listener_;
    trtc::TXDeviceManager* deviceManager_ = nullptr;
    bool inRoom_ = false;
    std::shared_ptr<trtc::TXMusicPlayObserver> musicObserver_;
    std::vector<std::int64_t> musicIds_;  // in insertion order, each once
    std::optional<std::int64_t> preScreenShareDeviceVolume_;
    TrtcEngineExternalAudioMode externalAudioMode_ = TrtcEngineExternalAudioMode::systemAudioLoopback;
    TrtcEngineEventRelay relay_;
    // Expires with the engine: SDK callbacks check it first.
    async::LifeToken alive_;
};

}  // namespace app
