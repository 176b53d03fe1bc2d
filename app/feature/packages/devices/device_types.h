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

    bool operator==(const DeviceEntryState&) const = default;
};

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

    // The state with one entry (an empty one when the map lacks it) changed.
    DeviceCubitState withEntry(ClassroomDeviceType type, const std::function<void(DeviceEntryState&)>& change) const;

    bool operator==(const DeviceCubitState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const DeviceCubitState& state);

}  // namespace app
