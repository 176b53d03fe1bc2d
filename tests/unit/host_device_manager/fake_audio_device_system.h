/*
 * Stands in for the platform's audio system, so that volume code can be tested without sound
 * hardware. A test fills a FakeAudio, and each FakeAudioDeviceSystem is a thin view that reads and
 * changes it under its mutex. Because the state lives in the shared object, a volume set through
 * one system is seen by the next one the factory makes.
 */
#pragma once
// Audio devices held in memory: each element either has a volume (readable
// or not, settable or not) or none; every set is recorded, refused or not.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_device_system.h"

namespace devicetest {

struct FakeElement {
    std::optional<float> value;  // nullopt: has a volume that cannot be read
    bool settable = true;
};

struct FakeDevice {
    std::uint32_t id = 0;
    std::optional<std::string> uid;
    // Reported as it stands and not derived from elements, so a test can have a channel without a
    // volume or an element beyond the count.
    std::uint32_t channels = 0;
    std::map<std::uint32_t, FakeElement> elements;  // element -> its volume; absent: none
};

struct SetAttempt {
    std::uint32_t device;
    std::uint32_t element;
    float scalar;
    bool operator==(const SetAttempt&) const = default;
};

// What the fake systems of one test share. Guarded: requests run on a worker.
struct FakeAudio {
    // Not recursive: the methods below lock it themselves, so code that already holds it must not
    // call them.
    std::mutex mutex;
    std::vector<FakeDevice> devices;
    std::vector<SetAttempt> sets;

    std::vector<SetAttempt> setsSoFar() {
        std::lock_guard lock(mutex);
        return sets;
    }
    // Gives nullopt for an unknown device, a missing element and an unreadable volume alike.
    std::optional<float> valueOf(std::uint32_t device, std::uint32_t element) {
        std::lock_guard lock(mutex);
        for (const FakeDevice& d : devices) {
            if (d.id != device) continue;
            const auto it = d.elements.find(element);
            return it == d.elements.end() ? std::nullopt : it->second.value;
        }
        return std::nullopt;
    }
};

class FakeAudioDeviceSystem final : public host::AudioDeviceSystem {
public:
    explicit FakeAudioDeviceSystem(std::shared_ptr<FakeAudio> audio) : audio_(std::move(audio)) {}

    std::vector<host::AudioDevice> devices() override {
        std::lock_guard lock(audio_->mutex);
        std::vector<host::AudioDevice> list;
        for (const FakeDevice& d : audio_->devices) list.push_back(host::AudioDevice{d.id, d.uid});
        return list;
    }
    // Tells only whether the element exists; it may still be unreadable or refuse a set.
    bool hasVolume(std::uint32_t device, std::uint32_t element) override {
        std::lock_guard lock(audio_->mutex);
        return findElement(device, element) != nullptr;
    }
    std::optional<float> volume(std::uint32_t device, std::uint32_t element) override {
        std::lock_guard lock(audio_->mutex);
        const FakeElement* e = findElement(device, element);
        return e ? e->value : std::nullopt;
    }
    bool setVolume(std::uint32_t device, std::uint32_t element, float scalar) override {
        std::lock_guard lock(audio_->mutex);
        // Recorded before the checks, so attempts on unknown devices or elements show up as well.
        audio_->sets.push_back(SetAttempt{device, element, scalar});
        FakeElement* e = findElement(device, element);
        if (!e || !e->settable) return false;
        e->value = scalar;
        return true;
    }
    std::uint32_t outputChannelCount(std::uint32_t device) override {
        std::lock_guard lock(audio_->mutex);
        for (const FakeDevice& d : audio_->devices)
            if (d.id == device) return d.channels;
        return 0;
    }

private:
    // Call with the mutex held. The pointer leads into the shared map, so it must not be used
    // after the lock is released.
    FakeElement* findElement(std::uint32_t device, std::uint32_t element) {
        for (FakeDevice& d : audio_->devices) {
            if (d.id != device) continue;
            const auto it = d.elements.find(element);
            return it == d.elements.end() ? nullptr : &it->second;
        }
        return nullptr;
    }

    std::shared_ptr<FakeAudio> audio_;
};

// The lambda shares ownership of audio, which keeps the state alive as long as the factory.
inline host::AudioDeviceSystemFactory fakeFactory(std::shared_ptr<FakeAudio> audio) {
    return [audio] { return std::unique_ptr<host::AudioDeviceSystem>(std::make_unique<FakeAudioDeviceSystem>(audio)); };
}

}  // namespace devicetest
