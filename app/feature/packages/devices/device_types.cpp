#include "feature/packages/devices/device_types.h"

#include <iomanip>

namespace app {

DeviceEntryState DeviceEntryState::copyWith(const Changes& changes) const {
    DeviceEntryState next = *this;
    if (changes.options) next.options = *changes.options;
    if (changes.isLoadingOptions) next.isLoadingOptions = *changes.isLoadingOptions;
    if (changes.isRunning) next.isRunning = *changes.isRunning;
    if (changes.level) next.level = *changes.level;
    if (changes.messageGetter) next.message = changes.messageGetter();
    if (changes.errorMessageGetter) next.errorMessage = changes.errorMessageGetter();
    return next;
}

DeviceCubitState DeviceCubitState::initial() {
    DeviceCubitState state;
    for (ClassroomDeviceType type : kClassroomDeviceTypes) state.entries.emplace(type, DeviceEntryState{});
    return state;
}

const DeviceEntryState& DeviceCubitState::entryFor(ClassroomDeviceType type) const {
    static const DeviceEntryState empty;
    const auto it = entries.find(type);
    return it == entries.end() ? empty : it->second;
}

DeviceCubitState DeviceCubitState::copyWith(const Changes& changes) const {
    DeviceCubitState next = *this;
    if (changes.entriesGetter) next.entries = changes.entriesGetter();
    if (changes.isInitializing) next.isInitializing = *changes.isInitializing;
    if (changes.isInitialized) next.isInitialized = *changes.isInitialized;
    if (changes.mediaAccessResolvedGeneration) next.mediaAccessResolvedGeneration = *changes.mediaAccessResolvedGeneration;
    return next;
}

DeviceCubitState DeviceCubitState::withEntry(ClassroomDeviceType type, const DeviceEntryState::Changes& changes) const {
    Entries next = entries;
    next[type] = entryFor(type).copyWith(changes);
    return copyWith({.entriesGetter = [&next] { return next; }});
}

std::ostream& operator<<(std::ostream& os, const DeviceCubitState& state) {
    os << "DeviceCubitState(initializing=" << state.isInitializing << ", initialized=" << state.isInitialized
       << ", generation=" << state.mediaAccessResolvedGeneration;
    for (const auto& [type, entry] : state.entries) {
        os << ", " << classroomDeviceTypeName(type) << "={options=" << entry.options.size()
           << ", loading=" << entry.isLoadingOptions << ", running=" << entry.isRunning << ", level=" << std::fixed
           << std::setprecision(2) << entry.level;
        if (entry.errorMessage) os << ", error=" << entry.errorMessage->substr(0, 200);
        os << "}";
    }
    return os << ")";
}

}  // namespace app
