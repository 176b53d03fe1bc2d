#pragma once
// The address the home screen's web view opens.
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The web app's origin, then the training path when it is a route of the
// web app's fragment router ("/#/..."), then the full-screen flag in that
// route's query; any other path (or none) opens the origin itself with the
// flag. webAppOrigin: scheme and host, no path.
std::string buildTrainingEntryUrl(std::string_view webAppOrigin, const std::optional<std::string>& trainingPath);

}  // namespace app
