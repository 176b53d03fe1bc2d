#include "settings_window_launch_arguments.h"

#include <array>

#include "feature/utils/launch_argument_json.h"

namespace app {

namespace {
// Section names; an unknown name reads as the first.
std::string sectionFromName(const std::string& name) {
    static const std::array<const char*, 3> kSections{"training", "device", "uploadLog"};
    for (const char* s : kSections)
        if (name == s) return s;
    return kSections[0];
}
}  // namespace

ordered_json SettingsWindowLaunchArguments::toJson() const {
    ordered_json j = ordered_json::object();
    j["kind"] = kKind;
    j["parentWindowId"] = parentWindowId;
    j["initialBounds"] = settingsWindowRectToJson(initialBounds);
    j["initialSettingsState"] = initialSettingsState;
    if (initialSection) j["initialSection"] = *initialSection;
    return j;
}

std::string SettingsWindowLaunchArguments::encode() const { return toJson().dump(); }

std::optional<SettingsWindowLaunchArguments> SettingsWindowLaunchArguments::tryParse(const std::string& text) {
    auto obj = decodeLaunchArgumentObject(text, kKind);
    if (!obj) return std::nullopt;
    auto parent = nonEmptyText(*obj, "parentWindowId");
    auto bounds = obj->contains("initialBounds") ? settingsWindowRectFromObject((*obj)["initialBounds"])
                                                 : std::nullopt;
    auto state = obj->find("initialSettingsState");
    if (!parent || !bounds || state == obj->end() || !state->is_object()) return std::nullopt;

    SettingsWindowLaunchArguments a;
    a.parentWindowId = *parent;
    a.initialBounds = *bounds;
    a.initialSettingsState = *state;
    if (auto s = obj->find("initialSection"); s != obj->end() && s->is_string())
        a.initialSection = sectionFromName(s->get<std::string>());
    return a;
}

}  // namespace app
