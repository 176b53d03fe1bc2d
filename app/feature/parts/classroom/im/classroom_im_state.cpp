#include "classroom_im_state.h"

namespace app {

namespace {

struct SizeName {
    ClassroomTrainingAppSize size;
    const char* text;
};
constexpr SizeName kSizes[] = {
    {ClassroomTrainingAppSize::phonePortrait, "phonePortrait"},
    {ClassroomTrainingAppSize::tabletPortrait, "tabletPortrait"},
    {ClassroomTrainingAppSize::tabletLandscape, "tabletLandscape"},
    {ClassroomTrainingAppSize::desktop, "desktop"},
    {ClassroomTrainingAppSize::free, "free"},
    {ClassroomTrainingAppSize::custom, "custom"},
};

std::optional<AppPresence> presenceNamed(const std::string& name) {
    for (AppPresence p : {AppPresence::foreground, AppPresence::inactive, AppPresence::background})
        if (name == appPresenceName(p)) return p;
    return std::nullopt;
}

const nlohmann::ordered_json* field(const nlohmann::ordered_json& json, const char* key) {
    auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

std::optional<bool> boolAt(const nlohmann::ordered_json& json, const char* key) {
    const auto* v = field(json, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

}  // namespace

const char* syncValueOf(ClassroomTrainingAppSize size) {
    for (const auto& entry : kSizes)
        if (entry.size == size) return entry.text;
    return "phonePortrait";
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
    if (const auto* v = field(json, "extraDuration"); v && v->is_number_integer())
        s.extraDuration = v->get<std::int64_t>();
    s.didEnterRoom = boolAt(json, "didEnterRoom");
    if (const auto* v = field(json, "studentPresence"); v && v->is_string())
        s.studentPresence = presenceNamed(v->get<std::string>());
    if (const auto* v = field(json, "trainingAppSize"); v && v->is_string())
        s.trainingAppSize = classroomTrainingAppSizeFromSyncValue(v->get<std::string>());
    if (const auto* v = field(json, "trainingAppSizeCustomAspectRatio"); v && v->is_number())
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

}  // namespace app
