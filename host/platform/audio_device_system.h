#pragma once
// The machine's audio output devices as a property store: a list of devices,
// and per device a volume scalar (0.0 to 1.0) on each of its elements.
// Element 0 is the device's main element, elements 1 to n its output
// channels.
//
// Every call blocks until the sound system has answered (or given up), so an
// object is used on a worker thread only, by one caller at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct AudioDevice {
    std::uint32_t id = 0;
    // The device's stable text id, when the system has one for it.
    std::optional<std::string> uid;
};

class AudioDeviceSystem {
public:
    virtual ~AudioDeviceSystem() = default;

    // The output devices in the system's order; empty when the list cannot be
    // read.
    virtual std::vector<AudioDevice> devices() = 0;
    // Whether the element has a volume scalar.
    virtual bool hasVolume(std::uint32_t device, std::uint32_t element) = 0;
    // The element's volume scalar; nullopt when it cannot be read.
    virtual std::optional<float> volume(std::uint32_t device, std::uint32_t element) = 0;
    // Sets the element's volume scalar; false when the system refused.
    virtual bool setVolume(std::uint32_t device, std::uint32_t element, float scalar) = 0;
    // The number of output channels; 0 on any failure.
    virtual std::uint32_t outputChannelCount(std::uint32_t device) = 0;
};

// Opens a view of the system; called once per request, so every request sees
// the devices as they are now. May return null (no system to talk to).
using AudioDeviceSystemFactory = std::function<std::unique_ptr<AudioDeviceSystem>()>;

}  // namespace host
