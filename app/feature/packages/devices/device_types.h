#pragma once
// What the device settings list and test: one option per selectable device,
// and the entry of each device type with its options, test state and level.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "feature/enums/classroom_device_type.h"

namespace app {

// The option id that follows the system's default device.
inline constexpr const char* kDefaultDeviceOptionId = "__default__";

struct DeviceOption {
    std::string id;
    std::string label;
    bool operator==(const DeviceOption&) const = default;
};

struct DeviceEntryState {
    std::vector<DeviceOption> options;
    bool isLoadingOptions = false;
    // The camera preview or the device's test is running.
    bool isRunning = false;
    // The level meter, 0..1.
    double level = 0;
    // The hint shown while or after a test.
    std::optional<std::string> message;
    std::optional<std::string> errorMessage;

    // A getter gives the new value of a text that may be cleared; an empty
    // getter keeps the current one.
    using TextGetter = std::function<std::optional<std::string>()>;
    struct Changes {
        std::optional<std::vector<DeviceOption>> options;
        std::optional<bool> isLoadingOptions;
        std::optional<bool> isRunning;
        std::optional<double> level;
        TextGetter messageGetter;
        TextGetter errorMessageGetter;
    };
    DeviceEntryState copyWith(const Changes& changes) const;

    bool operator==(const DeviceEntryState&) const = default;
};

// Getters that set a text or clear it.
inline DeviceEntryState::TextGetter setText(std::string text) {
    return [text = std::move(text)]() -> std::optional<std::string> { return text; };
}
inline DeviceEntryState::TextGetter clearText() {
    return []() -> std::optional<std::string> { return std::nullopt; };
}

struct DeviceCubitState {
    using Entries = std::map<ClassroomDeviceType, DeviceEntryState>;

    Entries entries;
    bool isInitializing = false;
    bool isInitialized = false;
    // Grows by one whenever a camera-preview attach or a microphone-test
    // start has finished, successfully or not.
    std::int64_t mediaAccessResolvedGeneration = 0;

    // An empty entry for each device type, both flags false, generation 0.
    static DeviceCubitState initial();
    // The type's entry, or an empty one when the map lacks it.
    const DeviceEntryState& entryFor(ClassroomDeviceType type) const;

    struct Changes {
        std::function<Entries()> entriesGetter;
        std::optional<bool> isInitializing;
        std::optional<bool> isInitialized;
        std::optional<std::int64_t> mediaAccessResolvedGeneration;
    };
    DeviceCubitState copyWith(const Changes& changes) const;
    // The state with one entry changed.
    DeviceCubitState withEntry(ClassroomDeviceType type, const DeviceEntryState::Changes& changes) const;

    bool operator==(const DeviceCubitState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const DeviceCubitState& state);

}  // namespace app
