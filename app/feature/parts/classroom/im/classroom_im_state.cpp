#include "classroom_im_state.h"

#include <limits>

#include "feature/parts/classroom/classroom_training_app_size.h"

namespace app {

namespace {

struct SizeName {
    ClassroomTrainingAppSize size;
    const char* text;
    double aspectRatio;
};
constexpr SizeName kSizes[] = {
    {ClassroomTrainingAppSize::phonePortrait, "phonePortrait", 0.48},
    {ClassroomTrainingAppSize::tabletPortrait, "tabletPortrait", 0.75},
    {ClassroomTrainingAppSize::tabletLandscape, "tabletLandscape", 1.33},
    {ClassroomTrainingAppSize::desktop, "desktop", 1.6},
    {ClassroomTrainingAppSize::free, "free", 0.0},
    {ClassroomTrainingAppSize::custom, "custom", 0.75},
};

std::optional<AppPresence> presenceNamed(const std::string& name) {
    for (AppPresence p : {AppPresence::foreground, AppPresence::inactive, AppPresence::background})
        if (name == appPresenceName(p)) return p;
    return std::nullopt;
}

const nlohmann::ordered_json* field_(const nlohmann::ordered_json& json, const char* key) {
    auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

std::optional<bool> boolAt(const nlohmann::ordered_json& json, const char* key) {
    const auto* v = field_(json, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// An integer that fits the field; "extraDuration" 600.0 is a float and no
// integer, and an unsigned value beyond the signed range does not fit.
std::optional<std::int64_t> integerOf(const nlohmann::ordered_json& v) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

// One key of a merge: absent keeps, null clears, a readable value sets, any
// other value keeps.
template <typename T, typename Read>
void mergeKey(std::optional<T>& field, const nlohmann::ordered_json& json, const char* key, Read read) {
    const auto* v = field_(json, key);
    if (!v) return;
    if (v->is_null()) {
        field.reset();
        return;
    }
    if (auto value = read(*v)) field = *value;
}

}  // namespace

const char* syncValueOf(ClassroomTrainingAppSize size) {
    for (const auto& entry : kSizes)
        if (entry.size == size) return entry.text;
    return "phonePortrait";
}

double aspectRatioOf(ClassroomTrainingAppSize size) {
    for (const auto& entry : kSizes)
        if (entry.size == size) return entry.aspectRatio;
    return 0.48;
}

std::string toString(ClassroomTrainingAppSize size) {
    return std::string("ClassroomTrainingAppSize.") + syncValueOf(size);
}

ClassroomTrainingAppSize classroomTrainingAppSizeFromSyncValue(const std::string& value) {
    for (const auto& entry : kSizes)
        if (entry.size != ClassroomTrainingAppSize::phonePortrait && value == entry.text) return entry.size;
    return ClassroomTrainingAppSize::phonePortrait;
}

ClassroomImState ClassroomImState::fromJson(const nlohmann::ordered_json& json) {
    ClassroomImState s;
    if (!json.is_object()) return s;
    s.isTrainingStarted = boolAt(json, "isTrainingStarted");
    s.isTrainingClosed = boolAt(json, "isTrainingClosed");
    if (const auto* v = field_(json, "extraDuration")) s.extraDuration = integerOf(*v);
    s.didEnterRoom = boolAt(json, "didEnterRoom");
    if (const auto* v = field_(json, "studentPresence"); v && v->is_string())
        s.studentPresence = presenceNamed(v->get<std::string>());
    if (const auto* v = field_(json, "trainingAppSize"); v && v->is_string())
        s.trainingAppSize = classroomTrainingAppSizeFromSyncValue(v->get<std::string>());
    if (const auto* v = field_(json, "trainingAppSizeCustomAspectRatio"); v && v->is_number())
        s.trainingAppSizeCustomAspectRatio = v->get<double>();
    return s;
}

nlohmann::ordered_json ClassroomImState::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (isTrainingStarted) j["isTrainingStarted"] = *isTrainingStarted;
    if (isTrainingClosed) j["isTrainingClosed"] = *isTrainingClosed;
    if (extraDuration) j["extraDuration"] = *extraDuration;
    if (didEnterRoom) j["didEnterRoom"] = *didEnterRoom;
    if (studentPresence) j["studentPresence"] = appPresenceName(*studentPresence);
    if (trainingAppSize) j["trainingAppSize"] = syncValueOf(*trainingAppSize);
    if (trainingAppSizeCustomAspectRatio) j["trainingAppSizeCustomAspectRatio"] = *trainingAppSizeCustomAspectRatio;
    return j;
}

ClassroomImState ClassroomImState::copyFromJson(const ClassroomImState& current, const nlohmann::ordered_json& value) {
    if (!value.is_object()) return current;
    ClassroomImState s = current;
    auto boolean = [](const nlohmann::ordered_json& v) -> std::optional<bool> {
        if (!v.is_boolean()) return std::nullopt;
        return v.get<bool>();
    };
    mergeKey(s.isTrainingStarted, value, "isTrainingStarted", boolean);
    mergeKey(s.isTrainingClosed, value, "isTrainingClosed", boolean);
    mergeKey(s.extraDuration, value, "extraDuration", integerOf);
    mergeKey(s.didEnterRoom, value, "didEnterRoom", boolean);
    if (const auto* v = field_(value, "studentPresence")) {
        if (v->is_null()) {
            s.studentPresence.reset();
        } else if (v->is_string()) {
            s.studentPresence = presenceNamed(v->get<std::string>());  // no presence name: cleared
        }
    }
    mergeKey(s.trainingAppSize, value, "trainingAppSize",
             [](const nlohmann::ordered_json& v) -> std::optional<ClassroomTrainingAppSize> {
                 if (!v.is_string()) return std::nullopt;
                 return classroomTrainingAppSizeFromSyncValue(v.get<std::string>());
             });
    mergeKey(s.trainingAppSizeCustomAspectRatio, value, "trainingAppSizeCustomAspectRatio",
             [](const nlohmann::ordered_json& v) -> std::optional<double> {
                 if (!v.is_number()) return std::nullopt;
                 return v.get<double>();
             });
    return s;
}

double ClassroomImState::trainingAppSizeAspectRatioOrDefault() const {
    const ClassroomTrainingAppSize size = trainingAppSize.value_or(ClassroomTrainingAppSize::tabletPortrait);
    if (size == ClassroomTrainingAppSize::custom) return trainingAppSizeCustomAspectRatioOrDefault();
    return aspectRatioOf(size);
}

double ClassroomImState::trainingAppSizeCustomAspectRatioOrDefault() const {
    return clampClassroomTrainingAppSizeAspectRatio(
        trainingAppSizeCustomAspectRatio.value_or(aspectRatioOf(ClassroomTrainingAppSize::tabletPortrait)));
}

}  // namespace app
