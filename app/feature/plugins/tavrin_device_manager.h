#pragma once
// The volume of one output device, which the media SDK cannot reach: the
// host answers over its device-manager channel.
#include <cstdint>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace embedder {
class BinaryMessenger;
}

namespace app {

// What the media engine needs of the host's device manager. Failures of
// the host (unknown device, volume not settable, no handler) are thrown to
// the caller.
class SpeakerVolumeChannel {
public:
    virtual ~SpeakerVolumeChannel() = default;
    // The device's volume 0..100, or nothing when the device reports none.
    virtual QCoro::Task<std::optional<std::int64_t>> getSpeakerVolume(std::string deviceId) = 0;
    virtual QCoro::Task<void> setSpeakerVolume(std::string deviceId, std::int64_t volume) = 0;
};

// The "tavrin_device_manager" channel of one window. The window's
// messenger must outlive it.
class TavrinDeviceManager final : public SpeakerVolumeChannel {
public:
    static constexpr const char* kChannel = "tavrin_device_manager";

    explicit TavrinDeviceManager(embedder::BinaryMessenger& messenger) : messenger_(&messenger) {}
    QCoro::Task<std::optional<std::int64_t>> getSpeakerVolume(std::string deviceId) override;
    QCoro::Task<void> setSpeakerVolume(std::string deviceId, std::int64_t volume) override;

private:
    embedder::BinaryMessenger* messenger_;
};

}  // namespace app
