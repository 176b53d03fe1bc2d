/*
 * Converts the shared room record to and from JSON, merges deltas into it and works out the layout
 * ratio of the training app. Reading from scratch treats a null key like an absent one, while
 * merging starts from the current record and tells the two apart. Both use the same presence and
 * size lookups, and the size functions rest on one table that holds each wire text beside its
 * ratio.
 */
#include "classroom_im_state.h"

#include <functional>

#include "feature/parts/classroom/classroom_training_app_size.h"
#include "json/strict.h"

namespace app {

namespace {

struct SizeName {
    ClassroomTrainingAppSize size;
    const char* text;
    double aspectRatio;
};
// A size added to the enum needs a row here. Without one, syncValueOf and aspectRatioOf fall back
// to "phonePortrait" and 0.48, and the size is lost on a round trip through JSON.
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

// The pointer leads into json and is valid only while that object lives unchanged. Null means the
// key is absent; a JSON null gives a non-null pointer.
const nlohmann::ordered_json* field_(const nlohmann::ordered_json& json, const char* key) {
    auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

// One key of a merge: absent keeps, null clears, a readable value sets, any
// other value keeps. read(delta, key) gives the readable value or none.
template <typename T, typename Read>
void mergeKey(std::optional<T>& field, const json::Reader& delta, const char* key, Read read) {
    const auto* v = field_(delta.value(), key);
    if (!v) return;
    if (v->is_null()) {
        field.reset();
        return;
    }
    // std::invoke lets read be a Reader member function or a free function such as sizeAt. An
    // "extraDuration" of "600" as text reads as none, so an earlier 300 stays.
    if (auto value = std::invoke(read, delta, key)) field = *value;
}

// Empty only when the value is not text. Unknown text such as "watch" counts as readable and gives
// phonePortrait, so a merge overwrites the old size with it.
std::optional<ClassroomTrainingAppSize> sizeAt(const json::Reader& r, const char* key) {
    const auto name = r.ifString(key);
    if (!name) return std::nullopt;
    return classroomTrainingAppSizeFromSyncValue(*name);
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
    // Skipping phonePortrait changes no result, since its text falls through to the same value as
    // unknown text. The comparison is exact: "Desktop" gives phonePortrait.
    for (const auto& entry : kSizes)
        if (entry.size != ClassroomTrainingAppSize::phonePortrait && value == entry.text) return entry.size;
    return ClassroomTrainingAppSize::phonePortrait;
}

ClassroomImState ClassroomImState::fromJson(const nlohmann::ordered_json& json) {
    // "extraDuration" 600.0 is a real and no integer.
    const json::Reader r(json);
    ClassroomImState s;
    s.isTrainingStarted = r.ifBool("isTrainingStarted");
    s.isTrainingClosed = r.ifBool("isTrainingClosed");
    s.extraDuration = r.ifInt("extraDuration");
    s.didEnterRoom = r.ifBool("didEnterRoom");
    if (const auto name = r.ifString("studentPresence")) s.studentPresence = presenceNamed(*name);
    s.trainingAppSize = sizeAt(r, "trainingAppSize");
    s.trainingAppSizeCustomAspectRatio = r.ifNumber("trainingAppSizeCustomAspectRatio");
    return s;
}

nlohmann::ordered_json ClassroomImState::toJson() const {
    // An absent field leaves its key out instead of writing null, so this output, merged as a
    // delta, can set fields but cannot clear them.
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
    const json::Reader delta(value);
    ClassroomImState s = current;
    mergeKey(s.isTrainingStarted, delta, "isTrainingStarted", &json::Reader::ifBool);
    mergeKey(s.isTrainingClosed, delta, "isTrainingClosed", &json::Reader::ifBool);
    mergeKey(s.extraDuration, delta, "extraDuration", &json::Reader::ifInt);
    mergeKey(s.didEnterRoom, delta, "didEnterRoom", &json::Reader::ifBool);
    // Not done through mergeKey, which keeps the field when a value is unreadable: here text that
    // names no presence clears it, while a value that is not text, such as 5, keeps it.
    if (const auto* v = field_(value, "studentPresence")) {
        if (v->is_null()) {
            s.studentPresence.reset();
        } else if (const auto name = delta.ifString("studentPresence")) {
            s.studentPresence = presenceNamed(*name);  // no presence name: cleared
        }
    }
    mergeKey(s.trainingAppSize, delta, "trainingAppSize", sizeAt);
    mergeKey(s.trainingAppSizeCustomAspectRatio, delta, "trainingAppSizeCustomAspectRatio", &json::Reader::ifNumber);
    return s;
}

double ClassroomImState::trainingAppSizeAspectRatioOrDefault() const {
    const ClassroomTrainingAppSize size = trainingAppSize.value_or(ClassroomTrainingAppSize::tabletPortrait);
    // Only custom goes through the clamp. free returns its 0.0 unchanged, so a caller must not
    // divide by the result unchecked.
    if (size == ClassroomTrainingAppSize::custom) return trainingAppSizeCustomAspectRatioOrDefault();
    return aspectRatioOf(size);
}

double ClassroomImState::trainingAppSizeCustomAspectRatioOrDefault() const {
    // The clamp applies on reading; the field itself, and so toJson, keeps the ratio as it was
    // received.
    return clampClassroomTrainingAppSizeAspectRatio(
        trainingAppSizeCustomAspectRatio.value_or(aspectRatioOf(ClassroomTrainingAppSize::tabletPortrait)));
}

}  // namespace app
