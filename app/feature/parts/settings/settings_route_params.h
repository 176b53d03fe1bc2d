#pragma once
// What the settings route ("/settings") reads from its location.
#include <optional>
#include <string>

#include "feature/enums/settings_section.h"
#include "router/location.h"

namespace app {

struct SettingsRouteParams {
    // The query parameter "section" read with SettingsSection::fromName (an
    // unknown name gives training); none when absent.
    std::optional<SettingsSection> section;
    // The query parameter "userId" as it is; none when absent.
    std::optional<std::string> userId;

    static SettingsRouteParams parse(const router::Location& location);

    bool operator==(const SettingsRouteParams&) const = default;
};

}  // namespace app
