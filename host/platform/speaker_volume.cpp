/*
 * Reads and sets a device's output volume, preferring the main element and falling back to the
 * single channels. Each service call packs the factory and its arguments into a job and awaits it
 * on worker_. The job opens a system of its own, resolves the id with findAudioDevice, then reads
 * or writes, so requests share no open system. A missing device or an unsupported volume leaves
 * the job as an exception, while a device with nothing readable is the ordinary answer nullopt.
 */
#include "platform/speaker_volume.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "platform/pulse_audio_device_system.h"

namespace host {
namespace {

// The channel loops below start at 1, so element 0 is never counted as a channel.
constexpr std::uint32_t kMainElement = 0;

std::string errorText(TavrinDeviceManagerError::Kind kind, const std::string& deviceId) {
    switch (kind) {
    case TavrinDeviceManagerError::Kind::deviceNotFound:
        return "未找到音频设备：" + deviceId;
    case TavrinDeviceManagerError::Kind::volumeNotSupported:
        return "该设备不支持音量控制：" + deviceId;
    }
    // Reached only by a Kind outside the enumerators; the bare id still gives what() some text.
    return deviceId;
}

// A scalar as a percentage, rounded half away from zero (std::round), held
// within int.
int toPercent(double scalar) {
    const double percent = std::round(scalar * 100.0);
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    // Clamped before the cast, because converting a double outside int's range is undefined. 0.125
    // gives 12.5 and then 13; an infinite mean ends at a limit of int.
    return static_cast<int>(std::clamp(percent, lo, hi));
}

// A volume read only counts when the system gave one and it is a number.
std::optional<float> readVolume(AudioDeviceSystem& system, std::uint32_t device, std::uint32_t element) {
    if (!system.hasVolume(device, element)) return std::nullopt;
    const std::optional<float> v = system.volume(device, element);
    // Dropping NaN here matters to toPercent, whose clamp would let it through to the cast.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

}  // namespace

// The base class is initialised before the members, so errorText still sees the id that deviceId_
// then takes by move.
TavrinDeviceManagerError::TavrinDeviceManagerError(Kind kind, std::string deviceId)
    : std::runtime_error(errorText(kind, deviceId)), kind_(kind), deviceId_(std::move(deviceId)) {}

std::uint32_t findAudioDevice(AudioDeviceSystem& system, const std::string& deviceId) {
    for (const AudioDevice& device : system.devices()) {
        // Both forms are tried on one device before the next, so with device 7 of UID "9" listed
        // ahead of device 9, "9" finds 7. The comparison is on text: "07" does not find device 7.
        if (std::to_string(device.id) == deviceId) return device.id;
        if (device.uid && *device.uid == deviceId) return device.id;
    }
    throw TavrinDeviceManagerError(TavrinDeviceManagerError::Kind::deviceNotFound, deviceId);
}

std::optional<int> readSpeakerVolume(AudioDeviceSystem& system, const std::string& deviceId) {
    const std::uint32_t device = findAudioDevice(system, deviceId);
    // The test is for a value being present, not for its size: a main volume of 0.0 returns 0 and
    // does not fall through to the channels.
    if (const std::optional<float> main = readVolume(system, device, kMainElement))
        return toPercent(static_cast<double>(*main));

    const std::uint32_t channels = system.outputChannelCount(device);
    float sum = 0.0f;
    std::uint32_t kept = 0;
    // The counter is 64 bits wide so that the loop still ends when channels is the largest 32-bit
    // value.
    for (std::uint64_t element = 1; element <= channels; ++element) {
        if (const std::optional<float> v = readVolume(system, device, static_cast<std::uint32_t>(element))) {
            sum += *v;
            ++kept;
        }
    }
    if (kept == 0) return std::nullopt;
    // Unreadable channels count in neither sum nor kept: 0.5, unreadable and 0.25 give 0.75 / 2 =
    // 0.375, which is returned as 38.
    const float mean = sum / static_cast<float>(kept);
    return toPercent(static_cast<double>(mean));
}

void writeSpeakerVolume(AudioDeviceSystem& system, const std::string& deviceId, std::int64_t volume) {
    // Clamped while still an integer, so 150 becomes 100 and then 1.0, and -5 becomes 0.0.
    const std::int64_t clamped = std::clamp<std::int64_t>(volume, 0, 100);
    const float scalar = static_cast<float>(clamped) / 100.0f;
    const std::uint32_t device = findAudioDevice(system, deviceId);
    const auto notSupported = [&] {
        return TavrinDeviceManagerError(TavrinDeviceManagerError::Kind::volumeNotSupported, deviceId);
    };

    // A main element without a volume ends the request here. The channels below are the fallback
    // only for one that has a volume but refuses the value.
    if (!system.hasVolume(device, kMainElement)) throw notSupported();
    if (system.setVolume(device, kMainElement, scalar)) return;

    const std::uint32_t channels = system.outputChannelCount(device);
    bool anyAccepted = false;
    for (std::uint64_t element = 1; element <= channels; ++element) {
        // Every channel is tried, whatever the ones before answered.
        if (system.setVolume(device, static_cast<std::uint32_t>(element), scalar)) anyAccepted = true;
    }
    // Also reached with no channels at all, since the loop then never runs.
    if (!anyAccepted) throw notSupported();
}

SpeakerVolumeService::SpeakerVolumeService(AudioDeviceSystemFactory factory) : factory_(std::move(factory)) {}

SpeakerVolumeService::~SpeakerVolumeService() = default;

namespace {

// A request's own view of the system; an empty list when there is none.
class NoAudioDevices final : public AudioDeviceSystem {
public:
    // The empty list is what decides the outcome: findAudioDevice throws deviceNotFound before the
    // other methods are asked anything.
    std::vector<AudioDevice> devices() override { return {}; }
    bool hasVolume(std::uint32_t, std::uint32_t) override { return false; }
    std::optional<float> volume(std::uint32_t, std::uint32_t) override { return std::nullopt; }
    bool setVolume(std::uint32_t, std::uint32_t, float) override { return false; }
    std::uint32_t outputChannelCount(std::uint32_t) override { return 0; }
};

// Never returns null: an empty factory, or one that yields nothing, is replaced by NoAudioDevices,
// so the jobs can dereference the result unchecked.
std::unique_ptr<AudioDeviceSystem> openSystem(const AudioDeviceSystemFactory& factory) {
    std::unique_ptr<AudioDeviceSystem> system = factory ? factory() : nullptr;
    if (!system) system = std::make_unique<NoAudioDevices>();
    return system;
}

}  // namespace

QCoro::Task<std::optional<int>> SpeakerVolumeService::getSpeakerVolume(std::string deviceId) {
    // The job carries copies only: it may still run after this service is gone.
    std::function<std::optional<int>()> job = [factory = factory_, deviceId = std::move(deviceId)] {
        // Opened and destroyed inside the job, so the system lives and dies on the thread that
        // uses it.
        const std::unique_ptr<AudioDeviceSystem> system = openSystem(factory);
        return readSpeakerVolume(*system, deviceId);
    };
    auto pending = worker_.run<std::optional<int>>(std::move(job));
    co_return co_await std::move(pending);
}

QCoro::Task<void> SpeakerVolumeService::setSpeakerVolume(std::string deviceId, std::int64_t volume) {
    // volume travels as the caller gave it; writeSpeakerVolume does the clamping.
    std::function<void()> job = [factory = factory_, deviceId = std::move(deviceId), volume] {
        const std::unique_ptr<AudioDeviceSystem> system = openSystem(factory);
        writeSpeakerVolume(*system, deviceId, volume);
    };
    auto pending = worker_.run<void>(std::move(job));
    co_await std::move(pending);
}

std::unique_ptr<SpeakerVolumeService> SpeakerVolumeService::createDefault() {
    return std::make_unique<SpeakerVolumeService>(
        [] { return std::unique_ptr<AudioDeviceSystem>(std::make_unique<PulseAudioDeviceSystem>()); });
}

}  // namespace host
