#pragma once
// What the running session's view asks of the media room: the settings it
// applies, the leave, the engine's event bus, the audio output's state and
// the names of devices (for the reports). ClassroomTrtcOngoingMediaPort is
// the session's media holder; tests give the view one of their own.
//
// Every operation may outlive the view: the view starts it and does not wait.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "feature/enums/classroom_device_type.h"
#include "feature/enums/trtc_settings_types.h"
#include "feature/packages/trtc/trtc_engine_events.h"
#include "feature/packages/trtc/trtc_engine_types.h"

namespace app {

class ClassroomTrtcCubit;

class OngoingMediaPort {
public:
    virtual ~OngoingMediaPort() = default;

    virtual QCoro::Task<void> setDecoderStrategy(TrtcDecoderStrategy strategy) = 0;
    virtual QCoro::Task<void> setEncoderStrategy(TrtcEncoderStrategy strategy) = 0;
    virtual QCoro::Task<void> setMainStreamProfile(std::int64_t fps, TrtcSize resolution) = 0;
    virtual QCoro::Task<void> setNetworkQosPreference(TrtcNetworkQosPreference preference) = 0;
    virtual QCoro::Task<void> setVirtualBackgroundEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> setAcousticEchoCancellationEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> setAcousticNoiseSuppressionEnabled(bool enabled) = 0;
    virtual QCoro::Task<void> setAcousticGainControlEnabled(bool enabled) = 0;
    // In this order: camera, microphone, speaker.
    virtual QCoro::Task<void> updatePreferredDeviceIds(std::optional<std::string> cameraId,
                                                       std::optional<std::string> microphoneId,
                                                       std::optional<std::string> speakerId) = 0;
    virtual QCoro::Task<void> leaveRoom() = 0;

    virtual void registerListener(std::shared_ptr<TrtcEngineEventListener> listener) = 0;
    virtual void unregisterListener(const std::shared_ptr<TrtcEngineEventListener>& listener) = 0;

    // The output's state as a JSON object; none when there is nothing to read.
    virtual QCoro::Task<std::optional<nlohmann::ordered_json>> getAudioOutputLogState() = 0;
    // The engine's name of a device; none when it has none.
    virtual QCoro::Task<std::optional<std::string>> getDeviceName(ClassroomDeviceType type, std::string deviceId) = 0;
};

// The session's media holder, reached anew at every call: once it is gone a
// call ends at once without error (a reader answers none), and the listener
// calls do nothing. An operation's task keeps the holder as long as the
// holder's own operation does; a read keeps it until the engine answers.
class ClassroomTrtcOngoingMediaPort final : public OngoingMediaPort {
public:
    explicit ClassroomTrtcOngoingMediaPort(std::weak_ptr<ClassroomTrtcCubit> holder);

    QCoro::Task<void> setDecoderStrategy(TrtcDecoderStrategy strategy) override;
    QCoro::Task<void> setEncoderStrategy(TrtcEncoderStrategy strategy) override;
    QCoro::Task<void> setMainStreamProfile(std::int64_t fps, TrtcSize resolution) override;
    QCoro::Task<void> setNetworkQosPreference(TrtcNetworkQosPreference preference) override;
    QCoro::Task<void> setVirtualBackgroundEnabled(bool enabled) override;
    QCoro::Task<void> setAcousticEchoCancellationEnabled(bool enabled) override;
    QCoro::Task<void> setAcousticNoiseSuppressionEnabled(bool enabled) override;
    QCoro::Task<void> setAcousticGainControlEnabled(bool enabled) override;
    QCoro::Task<void> updatePreferredDeviceIds(std::optional<std::string> cameraId,
                                               std::optional<std::string> microphoneId,
                                               std::optional<std::string> speakerId) override;
    QCoro::Task<void> leaveRoom() override;

    void registerListener(std::shared_ptr<TrtcEngineEventListener> listener) override;
    void unregisterListener(const std::shared_ptr<TrtcEngineEventListener>& listener) override;

    QCoro::Task<std::optional<nlohmann::ordered_json>> getAudioOutputLogState() override;
    QCoro::Task<std::optional<std::string>> getDeviceName(ClassroomDeviceType type, std::string deviceId) override;

private:
    std::weak_ptr<ClassroomTrtcCubit> holder_;
};

}  // namespace app
