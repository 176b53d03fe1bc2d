/*
 * Turns the training window's launch argument into compact JSON text and back; reading fails
 * without a parent id, a business id or usable bounds, while the flags, locale and ratio may be
 * absent.
 */
#include "training_window_launch_arguments.h"

#include "feature/utils/launch_argument_json.h"

namespace app {

ordered_json TrainingWindowLaunchArguments::toJson() const {
    ordered_json j = ordered_json::object();
    j["kind"] = kKind;
    j["parentWindowId"] = parentWindowId;
    j["bizId"] = bizId;
    j["initialBounds"] = trainingWindowRectToJson(initialBounds);
    // An unset ratio leaves the key out instead of writing null; the placement rule then scales by
    // 1.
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
    // A flag of another kind counts as its default.
    const json::Reader fields(*obj);
    // The fallbacks here and on the next line repeat the member defaults in the header, false and
    // true; change them together, or a missing key and a fresh struct would disagree.
    a.nativeAudioEnabled = fields.ifBool("nativeAudioEnabled").value_or(false);
    a.classroomFinishConfirmDialogEnabled = fields.ifBool("classroomFinishConfirmDialogEnabled").value_or(true);
    a.locale = fields.ifString("locale").value_or(a.locale);
    a.mainDpr = fields.ifNumber("mainDpr");
    return a;
}

}  // namespace app
