#pragma once
// What the home route ("/") reads from its location.
#include <optional>
#include <string>

#include "router/location.h"

namespace app {

struct HomeRouteParams {
    // The training web app's page to open: the query parameter
    // "trainingPath" trimmed of white space; none when it is absent or blank.
    std::optional<std::string> trainingPath;

    static HomeRouteParams parse(const router::Location& location);

    bool operator==(const HomeRouteParams&) const = default;
};

}  // namespace app
