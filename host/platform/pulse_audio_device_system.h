#pragma once
// The PulseAudio server's sinks as audio output devices: the id is the sink's
// index, the UID its name; element 0 is the sink's volume (its loudest
// channel), elements 1 to n the sink's channels. PULSE_SERVER, when set,
// names the server; a server is never started.
//
// One object is one connection with a main loop of its own, driven by the
// calling thread. Connecting and each request give up after the timeout; a
// server that is absent, refuses or does not answer makes an empty device
// list, and once a request has timed out every later one fails at once.
#include <chrono>
#include <memory>

#include "platform/audio_device_system.h"

namespace host {

class PulseAudioDeviceSystem final : public AudioDeviceSystem {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{2000};

    // Connects (blocking, at most timeout).
    explicit PulseAudioDeviceSystem(std::chrono::milliseconds timeout = kDefaultTimeout);
    ~PulseAudioDeviceSystem() override;
    PulseAudioDeviceSystem(const PulseAudioDeviceSystem&) = delete;
    PulseAudioDeviceSystem& operator=(const PulseAudioDeviceSystem&) = delete;

    std::vector<AudioDevice> devices() override;
    bool hasVolume(std::uint32_t device, std::uint32_t element) override;
    std::optional<float> volume(std::uint32_t device, std::uint32_t element) override;
    bool setVolume(std::uint32_t device, std::uint32_t element, float scalar) override;
    std::uint32_t outputChannelCount(std::uint32_t device) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace host
