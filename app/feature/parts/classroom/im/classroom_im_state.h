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

// The text on the wire: the value's name.
const char* syncValueOf(ClassroomTrainingAppSize size);
// Width divided by height: phonePortrait 0.48, tabletPortrait 0.75,
// tabletLandscape 1.33, desktop 1.6, free 0.0 (no ratio: the app fills the
// area), custom 0.75 (the real ratio comes from the shared state).
double aspectRatioOf(ClassroomTrainingAppSize size);
// "ClassroomTrainingAppSize.desktop"
std::string toString(ClassroomTrainingAppSize size);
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
    // unknown presence name reads as absent ("extraDuration" 600.0 is no
    // integer). A value that is not an object gives the empty record.
    static ClassroomImState fromJson(const nlohmann::ordered_json& json);
    // Exactly the present fields, in declaration order.
    nlohmann::ordered_json toJson() const;

    // current merged with a full state or a delta from the messaging
    // service. Not an object: current unchanged. Per key: absent keeps the
    // field, null clears it, a value of the expected type sets it, a value
    // of another type keeps the field; a "studentPresence" text that names
    // no presence clears it.
    static ClassroomImState copyFromJson(const ClassroomImState& current, const nlohmann::ordered_json& value);

    // The effective ratio of the shared layout: the size class's own
    // (tabletPortrait's when absent); for custom, the custom ratio below.
    double trainingAppSizeAspectRatioOrDefault() const;
    // The custom ratio (tabletPortrait's when absent), clamped and rounded.
    double trainingAppSizeCustomAspectRatioOrDefault() const;
};

}  // namespace app
