/*
 * Builds and changes the device state by value: a change returns a new state and leaves the old
 * one as it was, so the two can be compared. The stream operator writes a short summary, with the
 * number of options in place of the list.
 */
#include "feature/packages/devices/device_types.h"

#include <iomanip>

#include "state/copy_with.h"

namespace app {

DeviceCubitState DeviceCubitState::initial() {
    DeviceCubitState state;
    for (ClassroomDeviceType type : kClassroomDeviceTypes) state.entries.emplace(type, DeviceEntryState{});
    return state;
}

const DeviceEntryState& DeviceCubitState::entryFor(ClassroomDeviceType type) const {
    // Static because a reference is returned, which must stay valid after the call.
    static const DeviceEntryState empty;
    const auto it = entries.find(type);
    return it == entries.end() ? empty : it->second;
}

DeviceCubitState DeviceCubitState::withEntry(ClassroomDeviceType type,
                                             const std::function<void(DeviceEntryState&)>& change) const {
    DeviceCubitState next = *this;
    // The index operator inserts the entry when the map lacks the type, so the change is kept in
    // that case too.
    next.entries[type] = state::copyWith(entryFor(type), change);
    return next;
}

std::ostream& operator<<(std::ostream& os, const DeviceCubitState& state) {
    os << "DeviceCubitState(initializing=" << state.isInitializing << ", initialized=" << state.isInitialized
       << ", generation=" << state.mediaAccessResolvedGeneration;
    for (const auto& [type, entry] : state.entries) {
        os << ", " << classroomDeviceTypeName(type) << "={options=" << entry.options.size()
           << ", loading=" << entry.isLoadingOptions << ", running=" << entry.isRunning << ", level=" << std::fixed
           << std::setprecision(2) << entry.level;
        // Long error texts are cut to 200 bytes; shorter ones appear whole.
        if (entry.errorMessage) os << ", error=" << entry.errorMessage->substr(0, 200);
        os << "}";
    }
    return os << ")";
}

}  // namespace app
