#pragma once
// The desktop device adapter over the media SDK's device manager.
#include <memory>

#include "feature/packages/devices/device_platform_adapter.h"
#include "trtc_sdk/trtc_cloud.h"

namespace app {

class NativeDevicePlatformAdapter final : public DevicePlatformAdapter,
                                          public std::enable_shared_from_this<NativeDevicePlatformAdapter> {
public:
    // The test tone's time limit and the interval of its level meter.
    static constexpr std::chrono::seconds kSpeakerTestLimit{6};
    static constexpr std::chrono::milliseconds kToneLevelInterval{50};
    // The SDK's volume reports and microphone-test reports.
    static constexpr int kVolumeIntervalMs = 300;

    explicit NativeDevicePlatformAdapter(const DeviceServices& services);
    ~NativeDevicePlatformAdapter() override;

    async::Broadcast<double>& microphoneLevels() override { return levels_->microphone; }
    async::Broadcast<double>& speakerLevels() override { return levels_->speaker; }

    QCoro::Task<void> initialize() override;
    QCoro::Task<std::vector<DeviceOption>> getOptions(ClassroomDeviceType type) override;
    QCoro::Task<void> selectDevice(ClassroomDeviceType type, std::optional<std::string> id) override;
    QCoro::Task<void> attachCameraPreview(std::optional<std::string> deviceId, std::int64_t viewId) override;
    QCoro::Task<void> detachCameraPreview() override;
    QCoro::Task<void> startMicrophoneTest(std::optional<std::string> deviceId) override;
    QCoro::Task<void> stopMicrophoneTest() override;
    QCoro::Task<void> playSpeakerTest(std::optional<std::string> deviceId) override;
    QCoro::Task<void> stopSpeakerTest() override;
    void dispose() override;

private:
    struct Levels {
        async::Broadcast<double> microphone;
        async::Broadcast<double> speaker;
    };
    // One playing of the test tone.
    struct SpeakerRun {
        async::Completer<void> done;
        async::TimerId envelopeTimer = 0;
        bool envelopeRunning = false;
        std::int64_t startedAtMicros = 0;
    };

    // Sets the adapter up on the SDK's current instance: once, and again
    // when the instance it was set up on has been replaced.
    void ensureInitialized();
    static void configureCloud(trtc::TRTCCloud& cloud);
    // The device manager of the instance the adapter is set up on (null when
    // the SDK has none).
    trtc::TXDeviceManager* deviceManager() const;
    // The instance the adapter is set up on when it still is the SDK's
    // current one; null otherwise (the SDK creates a new current instance
    // when there is none).
    trtc::TRTCCloud* liveCloud() const;
    void startEnvelope(const std::shared_ptr<SpeakerRun>& run);
    void stopEnvelope(SpeakerRun& run);
    void finishSpeakerRun(const std::shared_ptr<SpeakerRun>& run);

    std::string text(std::string_view path, std::string_view fallback) const;
    std::string deviceWord(ClassroomDeviceType type) const;

    DeviceServices services_;
    std::shared_ptr<Levels> levels_ = std::make_shared<Levels>();
    async::AsyncMutex testLock_;
    trtc::TRTCCloud* cloud_ = nullptr;
    trtc::ListenerHandle listener_ = 0;
    bool initialized_ = false;
    bool disposed_ = false;
    std::optional<std::int64_t> attachedView_;
    std::shared_ptr<SpeakerRun> speakerRun_;
    QString tonePath_;
};

}  // namespace app
