#include "training_window_launch_arguments.h"

#include "feature/utils/launch_argument_json.h"

namespace app {

ordered_json TrainingWindowLaunchArguments::toJson() const {
    ordered_json j = ordered_json::object();
    j["kind"] = kKind;
    j["parentWindowId"] = parentWindowId;
    j["bizId"] = bizId;
    j["initialBounds"] = trainingWindowRectToJson(initialBounds);
    if (mainDpr) j["mainDpr"] = *mainDpr;
    j["nativeAudioEnabled"] = nativeAudioEnabled;
    j["classroomFinishConfirmDialogEnabled"] = classroomFinishConfirmDialogEnabled;
    j["locale"] = locale;
    return j;
}

std::string TrainingWindowLaunchArguments::encode() const { return toJson().dump(); }

std::optional<TrainingWindowLaunchArguments> TrainingWindowLaunchArguments::tryParse(const std::string& text) {
    auto obj = decodeLaunchArgumentObject(text, kKind);
    if (!obj) return std::nullopt;
    auto parent = nonEmptyText(*obj, "parentWindowId");
    auto biz = nonEmptyText(*obj, "bizId");
    auto bounds = obj->contains("initialBounds") ? trainingWindowRectFromObject((*obj)["initialBounds"])
                                                 : std::nullopt;
    if (!parent || !biz || !bounds) return std::nullopt;

    TrainingWindowLaunchArguments a;
    a.parentWindowId = *parent;
    a.bizId = *biz;
    a.initialBounds = *bounds;
    auto value = [&](const char* key) -> const ordered_json* {
        auto it = obj->find(key);
        return it == obj->end() ? nullptr : &*it;
    };
    if (auto* v = value("nativeAudioEnabled")) a.nativeAudioEnabled = v->is_boolean() && v->get<bool>();
    if (auto* v = value("classroomFinishConfirmDialogEnabled"))
        a.classroomFinishConfirmDialogEnabled = !(v->is_boolean() && !v->get<bool>());
    if (auto* v = value("locale"); v && v->is_string()) a.locale = v->get<std::string>();
    if (auto* v = value("mainDpr"); v && v->is_number()) a.mainDpr = v->get<double>();
    return a;
}

}  // namespace app
