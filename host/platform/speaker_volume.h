#pragma once
// The output volume of one audio device as an integer percentage, addressed
// by the device's numeric id in decimal or by its UID.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "async/serial_worker.h"
#include "platform/audio_device_system.h"

namespace host {

// A failed volume request; what() is the text shown to the user.
class TavrinDeviceManagerError : public std::runtime_error {
public:
    enum class Kind { deviceNotFound, volumeNotSupported };

    TavrinDeviceManagerError(Kind kind, std::string deviceId);
    Kind kind() const { return kind_; }
    // The id as the caller gave it.
    const std::string& deviceId() const { return deviceId_; }

private:
    Kind kind_;
    std::string deviceId_;
};

// The first device, in list order, whose decimal id or else whose UID equals
// deviceId. Throws deviceNotFound.
std::uint32_t findAudioDevice(AudioDeviceSystem& system, const std::string& deviceId);

// The main element's volume x 100, rounded half away from zero; without one,
// the mean of the channels that have a readable volume, the same way; nullopt
// when there is no readable volume at all. Throws deviceNotFound.
std::optional<int> readSpeakerVolume(AudioDeviceSystem& system, const std::string& deviceId);

// Clamps volume to 0..100 and sets volume / 100 on the main element; when the
// main element refuses, on every channel (success when any accepts). Throws
// deviceNotFound, or volumeNotSupported when the main element has no volume or
// nothing took the value.
void writeSpeakerVolume(AudioDeviceSystem& system, const std::string& deviceId, std::int64_t volume);

// Answers volume requests off the calling thread: each request opens the
// system through the factory, looks the device up and reads or writes, all on
// a worker of its own, one request at a time. The results come back on the
// thread that created the service. Errors are TavrinDeviceManagerError.
class SpeakerVolumeService {
public:
    explicit SpeakerVolumeService(AudioDeviceSystemFactory factory);
    ~SpeakerVolumeService();
    SpeakerVolumeService(const SpeakerVolumeService&) = delete;
    SpeakerVolumeService& operator=(const SpeakerVolumeService&) = delete;

    QCoro::Task<std::optional<int>> getSpeakerVolume(std::string deviceId);
    QCoro::Task<void> setSpeakerVolume(std::string deviceId, std::int64_t volume);

    // The service over this machine's sound server.
    static std::unique_ptr<SpeakerVolumeService> createDefault();

private:
    AudioDeviceSystemFactory factory_;
    async::SerialWorker worker_{"speaker volume"};
};

}  // namespace host
