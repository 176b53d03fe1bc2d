#pragma once
// The room-wide facts every participant shares through the messaging service
// (also the form in which the training window reports what its web app
// changed). Every field may be absent; the same record serves as a delta.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/utils/app_presence_watcher.h"

namespace app {

// The size classes the training app can be laid out in.
enum class ClassroomTrainingAppSize { phonePortrait, tabletPortrait, tabletLandscape, desktop, free, custom };

// The text on the wire.
const char* syncValueOf(ClassroomTrainingAppSize size);
// "desktop", "free", "tabletPortrait", "tabletLandscape" and "custom" give
// their value; every other text gives phonePortrait.
ClassroomTrainingAppSize classroomTrainingAppSizeFromSyncValue(const std::string& value);

struct ClassroomImState {
    std::optional<bool> isTrainingStarted;
    std::optional<bool> isTrainingClosed;
    std::optional<std::int64_t> extraDuration;  // seconds
    std::optional<bool> didEnterRoom;
    std::optional<AppPresence> studentPresence;
    std::optional<ClassroomTrainingAppSize> trainingAppSize;
    std::optional<double> trainingAppSizeCustomAspectRatio;  // width / height

    // Every key is optional; a value of the wrong JSON type, null or an
    // unknown presence name reads as absent. A value that is not an object
    // gives the empty record.
    static ClassroomImState fromJson(const nlohmann::ordered_json& json);
    // Exactly the present fields, in declaration order.
    nlohmann::ordered_json toJson() const;
};

}  // namespace app
