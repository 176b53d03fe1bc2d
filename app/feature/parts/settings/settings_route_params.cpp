/*
 * Reads the settings route's query into optional fields; an absent section stays unset and never
 * goes through the name lookup.
 */
#include "feature/parts/settings/settings_route_params.h"

namespace app {

SettingsRouteParams SettingsRouteParams::parse(const router::Location& location) {
    SettingsRouteParams params;
    if (auto section = location.queryParameter("section")) params.section = SettingsSection::fromName(*section);
    params.userId = location.queryParameter("userId");
    return params;
}

}  // namespace app
