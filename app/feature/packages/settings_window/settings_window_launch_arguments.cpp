/*
 * Turns a settings window's launch argument into JSON text and back. Reading is all or nothing:
 * without a parent window id, readable bounds and a state object the result is empty, so a caller
 * never gets a half-filled argument. The section is the one optional part.
 */
#include "settings_window_launch_arguments.h"

#include "feature/enums/settings_section.h"
#include "feature/utils/launch_argument_json.h"

namespace app {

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
    // Points into obj, so the state has to be copied out before obj goes.
    const json::Value* state = json::Reader(*obj).ifObject("initialSettingsState");
    if (!parent || !bounds || !state) return std::nullopt;

    SettingsWindowLaunchArguments a;
    a.parentWindowId = *parent;
    a.initialBounds = *bounds;
    a.initialSettingsState = *state;
    // The enum's own name is stored, not the text as read, so encoding it again writes a known
    // section.
    if (auto section = json::Reader(*obj).ifString("initialSection"))
        a.initialSection = std::string(SettingsSection::fromName(*section).name());
    return a;
}

}  // namespace app
